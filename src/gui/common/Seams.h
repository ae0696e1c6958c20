#pragma once
// The only ways the program opens a modal window, a message box or a file/folder chooser. Each
// has a test hook, so no test ever waits on a window; every handler connected to a signal runs
// through RunGuarded, so no exception crosses Qt's event loop.
#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class QWidget;

// --- modal forms -------------------------------------------------------------------------------
// Shows the form modally and deletes it afterwards, also when showing it throws (the exception
// then propagates to the caller's guard). The modal result is not looked at.
void ShowModalForm(QDialog* form);

// Creates the form with the given owner (and further constructor arguments) and shows it.
template <class TForm, class... Args> void ShowModalForm(QWidget* owner, Args&&... args) {
    ShowModalForm(new TForm(owner, std::forward<Args>(args)...));
}

// Test hook. When set, ShowModalForm calls the driver with the form right after opening it
// (window modal flag set, form shown). If the driver returns true it has finished with the form
// and no modal loop runs; if it returns false (e.g. it scheduled its steps with QTimer) the modal
// loop runs as normal. Either way the form is deleted afterwards. Pass {} to remove the hook.
using ModalFormDriver = std::function<bool(QDialog*)>;
void SetModalFormDriver(ModalFormDriver driver);

// --- message boxes -----------------------------------------------------------------------------
enum class MessageKind { Warning, Error, Information };
struct RecordedMessage {
    MessageKind Kind;
    QString Text;
};

// Warning about the user's input: caption "Tessaline", warning icon, OK.
void ShowWarningBox(const QString& text);
// A report at the end of longer work: caption "Tessaline", information icon, OK.
void ShowInformationBox(const QString& text);
// The application's error box: caption "Tessaline", critical icon, the message with a full stop
// appended unless it already ends with one.
void ShowErrorBox(const QString& message);

// Test hook: when set, boxes are handed to the recorder (with the exact text a box would show)
// instead of being shown. Pass {} to remove.
using MessageBoxRecorder = std::function<void(MessageKind, const QString&)>;
void SetMessageBoxRecorder(MessageBoxRecorder recorder);

// Records every box while it lives (and restores the previous recorder afterwards).
class RecordMessageBoxes {
public:
    RecordMessageBoxes();
    ~RecordMessageBoxes();
    RecordMessageBoxes(const RecordMessageBoxes&) = delete;
    RecordMessageBoxes& operator=(const RecordMessageBoxes&) = delete;
    const std::vector<RecordedMessage>& Messages() const { return messages_; }
    std::vector<QString> Texts(MessageKind kind) const;

private:
    std::vector<RecordedMessage> messages_;
    MessageBoxRecorder previous_;
};

// --- choosers ----------------------------------------------------------------------------------
struct OpenFilesRequest {
    QString Title;
    QStringList NameFilters; // Qt name filters, e.g. "Windows Wave Format(WAV) (*.wav)"
    bool ReadOnlyTicked = true;
    QString Folder; // where the dialog opens; empty: where the platform's dialog chooses
};
// The open dialog: several existing files; empty list when cancelled.
QStringList AskOpenFiles(QWidget* parent, const OpenFilesRequest& request);
// Test hook: gives the answer instead of showing the dialog. Pass {} to remove.
using OpenFilesAnswer = std::function<QStringList(const OpenFilesRequest&)>;
void SetOpenFilesAnswer(OpenFilesAnswer answer);

// The folder browser, opened at `start` when it names a folder: a folder, or an empty text when
// cancelled.
QString AskFolder(QWidget* parent, const QString& title, const QString& start = {});
using FolderAnswer = std::function<QString(const QString& title)>;
void SetFolderAnswer(FolderAnswer answer);
// The same hook for a test that looks at where the browser would open.
using FolderAnswerAt = std::function<QString(const QString& title, const QString& start)>;
void SetFolderAnswerAt(FolderAnswerAt answer);

// A name typed by the user, or with Choices one of them picked; an empty text when cancelled.
struct NameRequest {
    QString Title;
    QString Label;
    QString Text;        // shown at first (with Choices: the one picked at first)
    QStringList Choices; // empty: any name may be typed
    // The warning a name gets that cannot be taken, or an empty text. A refused name is warned
    // about and asked for again, shown selected so the user edits it rather than types it anew.
    std::function<QString(const QString& name)> Refusal;
};
QString AskName(QWidget* parent, const NameRequest& request);
// The test hook answers each time the name is asked for: after a refusal it is called again with
// the refused name as the request's Text.
using NameAnswer = std::function<QString(const NameRequest&)>;
void SetNameAnswer(NameAnswer answer);

// A question answered Yes or No: caption "Tessaline", question icon, No the default.
bool AskConfirm(const QString& question);
using ConfirmAnswer = std::function<bool(const QString& question)>;
void SetConfirmAnswer(ConfirmAnswer answer);

// --- the guard ---------------------------------------------------------------------------------
// Runs the handler; any exception is shown in the error box and the program goes on.
void RunGuarded(const std::function<void()>& handler);
// A slot for connect() that runs obj->handler() through RunGuarded.
template <typename T> auto Guarded(T* obj, void (T::*handler)()) {
    return [obj, handler] { RunGuarded([obj, handler] { (obj->*handler)(); }); };
}
