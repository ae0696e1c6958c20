#pragma once
// The conversion window: converts one planned list item (its source is also in
// TConvertStruct.SourceFile), shows the progress and leaves "Success", "Skip" or nothing in
// TConvertStruct.ResultStatus. The coder runs
// inside this window's event handling (it services the event loop after every chunk), so the
// window never closes while the coder is still on the stack: Cancel, Escape and the close box only
// ask the coder to stop, and the window closes once it has.
#include "core/convert/BatchPlan.h"
#include "core/convert/LameCoder.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TFormWAVtoMP3 : public QDialog {
    Q_OBJECT
public:
    TFormWAVtoMP3(QWidget* owner, TPlannedItem item);
    ~TFormWAVtoMP3() override;

    // Controls, named as in the form layout (also their object names).
    QLabel* mxFlatLabelLabel;
    QProgressBar* ProgressBar;
    QPushButton* mxFlatButtonCancel;
    QTimer* TimerWAVtoMP3;
    TLameCoder LameCoder;

    bool FileDone() const { return fileDone_; }
    // True while LameCoder.Encode is on the stack.
    bool Encoding() const { return encoding_; }

    // Starts the item on the first call only (the first showing of the window).
    void FormActivate();
    void TimerWAVtoMP3Timer();
    void mxFlatButtonCancelClick();

    // Escape and the close box: while the coder runs they act as Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void LameCoderBeginFile(const std::string& fileName);
    void LameCoderProgress(uint16_t percent);
    void LameCoderEndFile();

    TPlannedItem item_;
    bool fileDone_ = false;
    bool firstActivation_ = true;
    bool encoding_ = false;
    QElapsedTimer progressShown_;
};
