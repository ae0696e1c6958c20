// Program entry: the application object, its title, the main window, the event loop.
#include "gui/app/main.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaline"));
    TFormMain formMain;
    formMain.show();
    return app.exec();
}
