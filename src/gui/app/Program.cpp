// Program entry: the application object, its title, the main window, the event loop.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tessaline");
    QMainWindow w;
    w.setWindowTitle("Tessaline 1.23");
    w.show();
    return app.exec();
}
