// Modal forms, message boxes, choosers and the handler guard, each with its test hook.
#include "gui/common/Seams.h"
#include "gui/common/UiTexts.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <exception>

namespace {

// Each hook lives in a static of its own function, built at the first call, so a setter may run
// before this file's own globals are initialised. An empty function means that no hook is set. The
// reference returned is what the setters assign through.
ModalFormDriver& Driver() {
    static ModalFormDriver driver;
    return driver;
}
MessageBoxRecorder& Recorder() {
    static MessageBoxRecorder recorder;
    return recorder;
}
OpenFilesAnswer& OpenAnswer() {
    static OpenFilesAnswer answer;
    return answer;
}
FolderAnswerAt& FolderHook() {
    static FolderAnswerAt answer;
    return answer;
}
NameAnswer& NameHook() {
    static NameAnswer answer;
    return answer;
}
ConfirmAnswer& ConfirmHook() {
    static ConfirmAnswer answer;
    return answer;
}

const QString Caption = QStringLiteral("Tessaline");

// Deletes the form when the modal showing ends by any path; the form may already be gone if it
// deleted itself on close.
class FormDeleter {
public:
    explicit FormDeleter(QDialog* form) : form_(form) {}
    ~FormDeleter() { delete form_.data(); }
    FormDeleter(const FormDeleter&) = delete;
    FormDeleter& operator=(const FormDeleter&) = delete;

private:
    // Turns null when the form is destroyed elsewhere, and deleting null does nothing, so the form
    // is not deleted twice.
    QPointer<QDialog> form_;
};

} // namespace

void ShowModalForm(QDialog* form) {
    if (!form) return;
    // Stands before the driver and exec(), so an exception from either still deletes the form.
    FormDeleter deleter(form);
    // Works on a copy: a driver that replaces or removes the hook while it runs does not destroy
    // the function being executed.
    if (ModalFormDriver driver = Driver()) {
        // exec() makes a form modal by itself, but show() does not, so the driver would otherwise
        // see a non-modal form.
        form->setWindowModality(Qt::ApplicationModal);
        form->show();
        if (driver(form)) return;
        // Calling exec() here would show the closed form again and wait for someone to close it.
        if (!form->isVisible()) return; // the driver closed it already
    }
    form->exec();
}

void SetModalFormDriver(ModalFormDriver driver) {
    Driver() = std::move(driver);
}

void ShowWarningBox(const QString& text) {
    if (Recorder()) {
        Recorder()(MessageKind::Warning, text);
        return;
    }
    QMessageBox box(QMessageBox::Warning, Caption, text, QMessageBox::Ok);
    box.exec();
}

void ShowInformationBox(const QString& text) {
    if (Recorder()) {
        Recorder()(MessageKind::Information, text);
        return;
    }
    QMessageBox box(QMessageBox::Information, Caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void ShowErrorBox(const QString& message) {
    QString text = message;
    // Done before the recorder is asked, so a test gets the text the box would show: "Disk full"
    // arrives as "Disk full.", and "Disk full." stays as it is.
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    if (Recorder()) {
        Recorder()(MessageKind::Error, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, Caption, text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void SetMessageBoxRecorder(MessageBoxRecorder recorder) {
    Recorder() = std::move(recorder);
}

// Keeps the recorder in force and puts its own in place, which does not pass messages on to the
// previous one. The function holds `this`, so the object must stay where it is. Nested recorders
// have to end in reverse order, or the inner one would put back a function whose object is gone.
RecordMessageBoxes::RecordMessageBoxes() : previous_(Recorder()) {
    Recorder() = [this](MessageKind kind, const QString& text) {
        messages_.push_back({kind, text});
    };
}

RecordMessageBoxes::~RecordMessageBoxes() {
    Recorder() = std::move(previous_);
}

// The texts of one kind, in the order the boxes were raised; empty when there were none.
std::vector<QString> RecordMessageBoxes::Texts(MessageKind kind) const {
    std::vector<QString> texts;
    for (const auto& m : messages_)
        if (m.Kind == kind) texts.push_back(m.Text);
    return texts;
}

QStringList AskOpenFiles(QWidget* parent, const OpenFilesRequest& request) {
    if (OpenAnswer()) return OpenAnswer()(request);
    QFileDialog dialog(parent, request.Title);
    dialog.setObjectName(QStringLiteral("MainOpenDialog"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // The filter list shows its captions as written ("All Supported types"), not the patterns too.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(request.NameFilters);
    // With no folder given, the dialog keeps its own starting place.
    if (!request.Folder.isEmpty()) dialog.setDirectory(request.Folder);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

void SetOpenFilesAnswer(OpenFilesAnswer answer) {
    OpenAnswer() = std::move(answer);
}

QString AskFolder(QWidget* parent, const QString& title, const QString& start) {
    if (FolderHook()) return FolderHook()(title, start);
    return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
}

// Shares one hook with SetFolderAnswerAt, so the later call of the two replaces the earlier.
void SetFolderAnswer(FolderAnswer answer) {
    // An empty answer must not be wrapped: the lambda would count as a set hook, and AskFolder
    // would then throw std::bad_function_call when it ran.
    if (!answer) {
        FolderHook() = {};
        return;
    }
    FolderHook() = [answer = std::move(answer)](const QString& title, const QString&) {
        return answer(title);
    };
}

void SetFolderAnswerAt(FolderAnswerAt answer) {
    FolderHook() = std::move(answer);
}

namespace {

// The name window: a refused name keeps it open, with the name selected for editing.
class NameDialog : public QInputDialog {
public:
    NameDialog(QWidget* parent, std::function<QString(const QString&)> refusal)
        : QInputDialog(parent), refusal_(std::move(refusal)) {}

    // OK and Enter both end here through accept(), so the check covers each of them. Returning
    // without the base call leaves the window open and its exec() running. Cancel arrives with
    // another result and is not checked.
    void done(int result) override {
        if (result == QDialog::Accepted && refusal_) {
            if (const QString why = refusal_(textValue()); !why.isEmpty()) {
                ShowWarningBox(why);
                if (auto* edit = findChild<QLineEdit*>()) {
                    edit->setFocus();
                    edit->selectAll();
                }
                return;
            }
        }
        QInputDialog::done(result);
    }

private:
    std::function<QString(const QString&)> refusal_;
};

// Wide enough for the caption: the window's frame shows it, but the layout only measures the
// label and the field, and a short label left a longer caption cut to "Save as...".
int WidthForCaption(const QWidget& dialog, const QString& caption) {
    QFont bold = dialog.font();
    bold.setBold(true); // most window managers draw captions bold
    // Allows four boxes of title bar height, at least 20 pixels each. A caption 150 wide with a
    // bar of 24 gives 150 + 96 = 246; a bar of 16 counts as 20 and gives 230.
    const int titleBar = dialog.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &dialog);
    // The icon at the left, and the close, maximise and minimise boxes at the right.
    return QFontMetrics(bold).horizontalAdvance(caption) + 4 * std::max(titleBar, 20);
}

} // namespace

QString AskName(QWidget* parent, const NameRequest& request) {
    // Plays the window's part for a test: ask, check, warn, ask again. An empty name counts as
    // cancelled and is not checked, so the hook must at some point give an accepted or an empty
    // name for the loop to end.
    if (NameHook()) {
        // A copy, because only its Text changes from round to round; title, label and choices stay
        // those of the request.
        NameRequest asked = request;
        for (;;) {
            const QString name = NameHook()(asked);
            const QString why =
                name.isEmpty() || !request.Refusal ? QString() : request.Refusal(name);
            if (why.isEmpty()) return name;
            ShowWarningBox(why);
            asked.Text = name;
        }
    }
    NameDialog dialog(parent, request.Refusal);
    dialog.setObjectName(QStringLiteral("NameDialog"));
    dialog.setWindowTitle(request.Title);
    dialog.setLabelText(request.Label);
    dialog.setOkButtonText(Tx(TextId::ButtonOK));
    dialog.setCancelButtonText(Tx(TextId::ButtonCancel));
    if (request.Choices.isEmpty()) {
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setTextValue(request.Text);
    } else {
        // The items go in before the text, which then picks one of them.
        dialog.setComboBoxItems(request.Choices);
        dialog.setComboBoxEditable(false);
        dialog.setTextValue(request.Text);
    }
    // The window sizes itself to its layout, so the field is what is made wider.
    QWidget* field = request.Choices.isEmpty()
                         ? static_cast<QWidget*>(dialog.findChild<QLineEdit*>())
                         : dialog.findChild<QComboBox*>();
    if (field && dialog.layout()) {
        const QMargins margins = dialog.layout()->contentsMargins();
        // The layout adds its margins around the field, so they are taken off first: a window of
        // 246 with margins of 9 on both sides needs a field of 228.
        field->setMinimumWidth(WidthForCaption(dialog, request.Title) - margins.left() -
                               margins.right());
    }
    // Cancelling gives the same empty text as an empty answer from the hook.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.textValue();
}

void SetNameAnswer(NameAnswer answer) {
    NameHook() = std::move(answer);
}

bool AskConfirm(const QString& question) {
    if (ConfirmHook()) return ConfirmHook()(question);
    QMessageBox box(QMessageBox::Question, Caption, question, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    // Both buttons exist because the constructor was given them; only their captions are replaced,
    // by the program's own texts.
    box.button(QMessageBox::Yes)->setText(Tx(TextId::ButtonYes));
    box.button(QMessageBox::No)->setText(Tx(TextId::ButtonNo));
    // Both questions asked this way lose something on Yes.
    box.setDefaultButton(QMessageBox::No);
    // Escape and the close box count as No, the one button with a rejecting role, so only a press
    // on Yes gives true.
    return box.exec() == QMessageBox::Yes;
}

void SetConfirmAnswer(ConfirmAnswer answer) {
    ConfirmHook() = std::move(answer);
}

// Nothing is rethrown, so the caller cannot tell that the handler failed, and what the handler did
// before throwing stays done. The message is read as UTF-8, and ShowErrorBox adds the full stop
// that "Unexpected error" lacks.
void RunGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromStdString(e.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unexpected error"));
    }
}
