#include "gui/convert/Unit_WAVtoMP3.h"
#include "core/Errors.h"

#include "core/convert/CoderConfig.h"
#include "core/settings/Unit_Util.h"
#include "gui/app/Seams.h"
#include "gui/lang/UiTexts.h"
#include "gui/settings/DialogLook.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return QFile::decodeName(
        QByteArray::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1)));
}

} // namespace

TFormWAVtoMP3::TFormWAVtoMP3(QWidget* owner, TPlannedItem item)
    : QDialog(owner), item_(std::move(item)) {
    setObjectName(QStringLiteral("FormWAVtoMP3"));
    SetDialogFrame(this, Tx(TextId::ProgTitle));

    mxFlatLabelLabel = new QLabel(this);
    mxFlatLabelLabel->setObjectName(QStringLiteral("mxFlatLabelLabel"));
    mxFlatLabelLabel->setAccessibleName(TxPlain(TextId::ProgFile));
    // A file name is shown as it is, never read as markup.
    mxFlatLabelLabel->setTextFormat(Qt::PlainText);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setAccessibleName(TxPlain(TextId::ProgBar));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    // The bar alone, without a percentage text to lay out on every step.
    ProgressBar->setTextVisible(false);

    mxFlatButtonCancel = new QPushButton(this);
    mxFlatButtonCancel->setObjectName(QStringLiteral("mxFlatButtonCancel"));
    mxFlatButtonCancel->setMinimumWidth(75);
    mxFlatButtonCancel->setText(Tx(TextId::ButtonCancel));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->addWidget(mxFlatLabelLabel);
    root->addWidget(ProgressBar);
    root->addWidget(mxFlatButtonCancel, 0, Qt::AlignHCenter);
    // A long path is cut, not made the window's width.
    mxFlatLabelLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FitDialog(this, 432, 93);

    TimerWAVtoMP3 = new QTimer(this);
    TimerWAVtoMP3->setObjectName(QStringLiteral("TimerWAVtoMP3"));

    connect(mxFlatButtonCancel, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { mxFlatButtonCancelClick(); }); });
    connect(TimerWAVtoMP3, &QTimer::timeout, this,
            [this] { RunGuarded([this] { TimerWAVtoMP3Timer(); }); });

    LameCoder.DefaultExt = ".mp3";
    LameCoder.OnBeginFile = [this](TLameCoder&, uint16_t, const std::string& fileName) {
        LameCoderBeginFile(fileName);
    };
    LameCoder.OnProgress = [this](TLameCoder&, uint16_t percent) { LameCoderProgress(percent); };
    LameCoder.OnEndFile = [this](TLameCoder&, uint16_t, const std::string&) { LameCoderEndFile(); };
    // This is how Cancel, the close box, the timer and repaints reach the window mid-file.
    LameCoder.ProcessEvents = [] { QCoreApplication::processEvents(); };

    FormCreate();
}

TFormWAVtoMP3::~TFormWAVtoMP3() = default;

void TFormWAVtoMP3::FormCreate() {
    ApplyFlatLook(mxFlatButtonCancel, FlatLook);
    TimerWAVtoMP3->setInterval(500);
    TimerWAVtoMP3->start();
    fileDone_ = false;
    firstActivation_ = true;
}

void TFormWAVtoMP3::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Started from the event loop rather than from inside show(), so whoever shows the window
    // (the modal loop, a test driver) is ready before the first chunk.
    if (firstActivation_)
        QTimer::singleShot(0, this, [this] { RunGuarded([this] { FormActivate(); }); });
}

void TFormWAVtoMP3::FormActivate() {
    if (!firstActivation_) return;
    firstActivation_ = false;
    // Closed before it could start: nothing is converted and nothing is reported.
    if (!isVisible()) return;

    ConfigureCoder(LameCoder, TOptionStruct);
    const std::string& source = item_.Source;
    LameCoder.InputFiles().push_back(source);
    LameCoder.OutputFiles().push_back(item_.Output);

    if (item_.Outcome == TItemOutcome::Skip) {
        mxFlatLabelLabel->setText(Tx(TextId::ProgSkip).arg(FileNameOf(source)));
        TConvertStruct.ResultStatus = "Skip";
        fileDone_ = true;
        // A finished item does not wait for the next tick: a list of many files would otherwise
        // spend up to half a second per item doing nothing.
        TimerWAVtoMP3Timer();
        return;
    }

    mxFlatLabelLabel->setText(FileNameOf(source));
    if (item_.Outcome != TItemOutcome::Convert) throw ELameError(FailureText(item_));
    struct EncodingFlag {
        bool& flag;
        explicit EncodingFlag(bool& f) : flag(f) { flag = true; }
        ~EncodingFlag() { flag = false; }
        EncodingFlag(const EncodingFlag&) = delete;
        EncodingFlag& operator=(const EncodingFlag&) = delete;
    };
    {
        EncodingFlag running(encoding_);
        // A failure leaves FileDone unset: the window stays open with the error shown until the
        // user presses Cancel or closes it.
        LameCoder.Encode();
    }
    TimerWAVtoMP3Timer();
}

void TFormWAVtoMP3::LameCoderBeginFile(const std::string&) {
    mxFlatLabelLabel->setText(
        QFile::decodeName(QByteArray::fromStdString(TConvertStruct.SourceFile)));
}

void TFormWAVtoMP3::LameCoderProgress(uint16_t percent) {
    // The bar repaints at once on every new value, which for a short file costs more than the
    // rest of the window's upkeep together; 25 steps a second look just as smooth.
    if (percent < 100 && progressShown_.isValid() && progressShown_.elapsed() < 40) return;
    progressShown_.start();
    ProgressBar->setValue(percent);
}

void TFormWAVtoMP3::LameCoderEndFile() {
    TConvertStruct.ResultStatus = "Success";
    fileDone_ = true;
}

void TFormWAVtoMP3::mxFlatButtonCancelClick() {
    LameCoder.Cancel();
    fileDone_ = true;
}

void TFormWAVtoMP3::TimerWAVtoMP3Timer() {
    // Never while the coder is still on the stack: the window (and the coder with it) is freed
    // once it closes.
    if (fileDone_ && !encoding_) done(QDialog::Accepted);
}

void TFormWAVtoMP3::reject() {
    if (encoding_) {
        mxFlatButtonCancelClick();
        return;
    }
    fileDone_ = true;
    QDialog::reject();
}
