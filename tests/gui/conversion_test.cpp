// The conversion run end to end: the Convert commands, the convert and options dialogs as the run
// loops through them, one conversion window per list item, and the files and Status texts that
// come out. Every modal form is answered through the form driver.
#include "core/identify/Id3v2Tag.h"
#include "core/settings/Options.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/common/TraySeams.h"
#include "gui/dialogs/BatchWindow.h"
#include "gui/dialogs/ConvertDialog.h"
#include "gui/dialogs/OptionsDialog.h"
#include "gui/dialogs/RunReportWindow.h"
#include "gui/mainwindow/MainWindow.h"
#include "support/Child.h"
#include "support/Mp3Decode.h"
#include "support/MpegFiles.h"
#include "support/RunLatch.h"
#include "support/RunProgram.h"
#include "support/SoundFiles.h"
#include "support/TagFiles.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

using tsln::test::Child;

constexpr uint32_t Rate = 44100;

std::vector<uint8_t> ToneWav(double seconds, uint16_t channels = 2) {
    return CanonicalWav(channels, Rate, 16, ToneS16(440, Rate, channels, seconds));
}

// Half a second of silence, then half a second of loud noise: VBR spends very different bitrates
// on the two halves, CBR the same on both.
std::vector<uint8_t> SilenceThenNoiseWav() {
    Bytes samples;
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < Rate; ++i) {
        int16_t v = 0;
        if (i >= Rate / 2) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768) / 2;
        }
        samples.le16(static_cast<uint16_t>(v)).le16(static_cast<uint16_t>(v));
    }
    return CanonicalWav(2, Rate, 16, samples);
}

// What the MPEG-1 Layer III frame headers of a file say, walked header by header.
struct FrameFacts {
    std::set<int> bitrates; // kbit/s
    std::set<int> modes;    // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    bool vbrHeader = false; // "Xing" in the first frame
};

FrameFacts ReadFrames(const std::vector<uint8_t>& b) {
    static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int rates[] = {44100, 48000, 32000};
    FrameFacts f;
    // The frames start after the ID3v2 tag that ReplayGain and copied tags put first.
    size_t pos = b.size() >= 10 ? size_t(Id3v2TagSize(b.data())) : 0;
    bool first = true;
    while (pos + 4 <= b.size() && b[pos] == 0xFF && (b[pos + 1] & 0xFE) == 0xFA) {
        const int br = b[pos + 2] >> 4;
        const int sr = (b[pos + 2] >> 2) & 3;
        if (br == 0 || br == 15 || sr == 3) break;
        const size_t length = size_t(144000 * kbps[br] / rates[sr] + ((b[pos + 2] >> 1) & 1));
        if (first) {
            const auto end = b.begin() + long(std::min(b.size(), pos + length));
            const char xing[] = "Xing";
            f.vbrHeader = std::search(b.begin() + long(pos), end, xing, xing + 4) != end;
            first = false;
            if (f.vbrHeader) {
                pos += length; // the header frame's own bitrate says nothing about the audio
                continue;
            }
        }
        f.bitrates.insert(kbps[br]);
        f.modes.insert(b[pos + 3] >> 6);
        pos += length;
    }
    return f;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// The rows of the batch window that show a file, each as the path in its tooltip and its bar's
// value.
std::vector<std::pair<std::string, int>> RunningRows(const TBatchWindow& w) {
    std::vector<std::pair<std::string, int>> rows;
    for (const QWidget* row : w.Rows->findChildren<QWidget*>(QStringLiteral("Row"))) {
        const QString path = row->findChild<QLabel*>(QStringLiteral("RowName"))->toolTip();
        if (!path.isEmpty())
            rows.emplace_back(path.toStdString(),
                              row->findChild<QProgressBar*>(QStringLiteral("RowBar"))->value());
    }
    return rows;
}

// Calls `f` every few milliseconds while the window runs, until it returns true. What it waits
// for must be a state the run holds (an item waiting at a latch), never a moment that passes.
void WhileRunning(TBatchWindow& w, std::function<bool()> f) {
    auto* poll = new QTimer(&w);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, f] {
        if (f()) poll->stop();
    });
    poll->start(2);
}

class ConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = {AppDir, FlatLook};
        fs::create_directories(dir / "app");
        AppDir = (dir / "app").string();
        qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
        main = std::make_unique<TMainWindow>();
        SetModalFormDriver([this](QDialog* form) { return Drive(form); });
    }
    void TearDown() override {
        SetRunItemEncoder({});
        SetModalFormDriver({});
        main.reset();
        AppDir = saved_.first;
        FlatLook = saved_.second;
    }

    QTreeWidget* List() const { return Child<QTreeWidget>(*main, "MainListView"); }
    fs::path Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const fs::path p = dir / name;
        fs::create_directories(p.parent_path());
        WriteFile(p, bytes);
        return p;
    }
    void AddItem(const fs::path& path, const char* type) const {
        new QTreeWidgetItem(List(), {QString::fromStdString(path.string()),
                                     QString::fromLatin1(type), QString(), QString()});
    }
    std::vector<std::string> Statuses() const {
        std::vector<std::string> s;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            s.push_back(List()->topLevelItem(i)->text(3).toStdString());
        return s;
    }
    std::vector<std::string> Errors() const {
        std::vector<std::string> texts;
        for (const QString& t : boxes.Texts(MessageKind::Error))
            texts.push_back(t.toStdString());
        return texts;
    }
    void ExpectIdleAfterRun() const {
        EXPECT_EQ(Child<TLedIndicator>(*main, "StatusLed")->State(), lsFree);
        EXPECT_EQ(PendingConversion.Action, -1);
        EXPECT_FALSE(PendingConversion.ConvertPending);
        EXPECT_FALSE(PendingConversion.ShowOptions);
        EXPECT_TRUE(PendingConversion.OutputDir.empty());
        EXPECT_TRUE(PendingConversion.SourceFile.empty());
        EXPECT_TRUE(PendingConversion.ResultStatus.empty());
    }

    std::vector<std::string> Tooltips() const {
        std::vector<std::string> s;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            s.push_back(List()->topLevelItem(i)->toolTip(3).toStdString());
        return s;
    }
    std::vector<std::string> Warnings() const {
        std::vector<std::string> texts;
        for (const QString& t : boxes.Texts(MessageKind::Warning))
            texts.push_back(t.toStdString());
        return texts;
    }
    // The end-of-run summaries shown, as their Copy would put them on the clipboard.
    std::vector<std::string> summaries;
    // Runs from now on hold the named items (all when none are named) at `percent` until the
    // latch is released or the item cancelled.
    RunLatch& HoldAt(int percent, std::set<std::string> names = {}) {
        latch = std::make_unique<RunLatch>(percent);
        if (!names.empty()) latch->HoldOnly(std::move(names));
        SetRunItemEncoder(latch->Encoder());
        return *latch;
    }
    // "Files at once" as the run reads it.
    void SetJobs(int jobs) {
        LoadOptions();
        AppOptions.Jobs = jobs;
        SaveOptions();
    }

    // How the next forms are answered. The convert dialog chooses "Same as input directory" and
    // Convert unless told otherwise; the batch window runs in its own modal loop, as for a user,
    // and closes itself when the run is over.
    // Most cases here are about the first action, "WAV To MP3".
    std::function<void(TConvertDialog&, int showing)> onConvert = [](TConvertDialog& f, int) {
        f.mxFlatComboBoxAction->setCurrentIndex(0);
        f.mxFlatButtonOK->click();
    };
    std::function<void(TOptionsDialog&)> onOptions = [](TOptionsDialog& f) {
        f.mxFlatButtonOK->click();
    };
    std::function<void(TBatchWindow&)> onWindow; // before the run starts
    std::function<void(TRunReportWindow&)> onReport;
    std::function<void(TRunSummaryWindow&)> onSummary;

    std::vector<std::string> forms;  // every form shown, in order
    std::vector<bool> busyDuringRun; // the LED while each batch window was open
    size_t boxesDuringRun = 0;       // message boxes while a batch window was open

    TempDir dir;
    RecordMessageBoxes boxes;
    std::unique_ptr<TMainWindow> main;
    std::unique_ptr<RunLatch> latch;

private:
    bool Drive(QDialog* form) {
        if (auto* c = qobject_cast<TConvertDialog*>(form)) {
            forms.push_back("Convert");
            onConvert(*c, int(std::count(forms.begin(), forms.end(), "Convert")));
            return true;
        }
        if (auto* o = qobject_cast<TOptionsDialog*>(form)) {
            forms.push_back("Options");
            onOptions(*o);
            return true;
        }
        if (auto* r = qobject_cast<TRunReportWindow*>(form)) {
            forms.push_back("Report");
            if (onReport) onReport(*r);
            return true;
        }
        if (auto* summary = qobject_cast<TRunSummaryWindow*>(form)) {
            forms.push_back("Summary");
            summaries.push_back(summary->Text().toStdString());
            if (onSummary) onSummary(*summary);
            return true;
        }
        auto* w = qobject_cast<TBatchWindow*>(form);
        if (!w) {
            ADD_FAILURE() << "unexpected form " << form->objectName().toStdString();
            return true;
        }
        forms.push_back("WAVtoMP3");
        busyDuringRun.push_back(Child<TLedIndicator>(*main, "StatusLed")->State() == lsBusy);
        const size_t before = boxes.Messages().size();
        w->OnFinished = [this, w, before, own = w->OnFinished](const TRunTotals& t) {
            boxesDuringRun += boxes.Messages().size() - before;
            if (own) own(t);
        };
        // A run that hangs fails here rather than at the test's time limit.
        QTimer::singleShot(120000, w, [w] {
            ADD_FAILURE() << "the batch window did not finish";
            w->Stop();
        });
        if (onWindow) onWindow(*w);
        return false;
    }

    std::pair<std::string, bool> saved_;
};

TEST_F(ConversionTest, WholeRunConvertsWavItemsBesideTheirInputsAndSkipsTheRest) {
    const fs::path one = Put("in/one.wav", ToneWav(1.0));
    const fs::path two = Put("in/Two.WAV", ToneWav(0.5, 1)); // the extension test ignores case
    const std::vector<uint8_t> mp3Bytes(3000, 0x55);
    const fs::path three = Put("in/three.mp3", mp3Bytes);
    AddItem(one, "WAV");
    AddItem(two, "WAV");
    AddItem(three, "MP3");
    // A second Convert while the run is under way must not start another run.
    RunLatch& held = HoldAt(50, {"one.wav"});
    bool convertedAgain = false;
    onWindow = [&](TBatchWindow& w) {
        WhileRunning(w, [&] {
            if (held.Held().empty()) return false;
            main->ToolButton3ConvertClick();
            main->WAVtoMP31Click();
            convertedAgain = true;
            held.Release();
            return true;
        });
    };

    main->ToolButton3ConvertClick();

    EXPECT_TRUE(convertedAgain);
    EXPECT_EQ(forms, (std::vector<std::string>{"Convert", "WAVtoMP3", "Summary"}));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Success", "Success", "Skip"}));
    EXPECT_EQ(busyDuringRun, (std::vector<bool>{true}));
    EXPECT_TRUE(boxes.Messages().empty());
    ExpectIdleAfterRun();

    EXPECT_EQ(FilesIn(dir / "in"),
              (std::vector<std::string>{"Two.WAV", "Two.mp3", "one.mp3", "one.wav", "three.mp3"}));
    // Where the files went: in the status bar, in each converted row's tooltip, and a way there
    // from the list's menu for a converted row only.
    EXPECT_EQ(Child<QLabel>(*main, "StatusText")->text().toStdString(),
              "2 files converted in " + (dir / "in").string());
    EXPECT_EQ(Tooltips()[0], "Written to " + (dir / "in/one.mp3").string());
    auto* openFolder = Child<QAction>(*main, "OpenFolder2");
    for (int row : {0, 2}) {
        List()->setCurrentItem(List()->topLevelItem(row));
        emit List()->customContextMenuRequested(QPoint(1, 1));
        EXPECT_EQ(openFolder->isEnabled(), row == 0);
        Child<QMenu>(*main, "PopupMenu")->hide();
    }
    EXPECT_EQ(ReadFile(three), mp3Bytes);
    for (const auto& [mp3, frames] :
         {std::pair{dir / "in/one.mp3", Rate}, std::pair{dir / "in/Two.mp3", Rate / 2}}) {
        const DecodedAudio a = DecodeMp3(mp3);
        ASSERT_TRUE(a.ok) << mp3;
        EXPECT_EQ(a.rate, long(Rate));
        EXPECT_EQ(a.frames(), frames) << mp3;
        EXPECT_NEAR(ToneFrequency(a.channel(0), a.rate), 440.0, 5.0) << mp3;
    }
}

TEST_F(ConversionTest, ConvertWithAnEmptyListAsksForFilesFirst) {
    struct Case {
        const char* name;
        bool fromMenu;
        bool choose;
        const char* firstFilter; // the menu command asks for WAV files only
    } cases[] = {{"toolbar, files chosen", false, true, "All Supported types (*.wav "},
                 {"menu, files chosen", true, true, "Windows Wave Format(WAV) (*.wav)"},
                 {"toolbar, dialog cancelled", false, false, "All Supported types (*.wav "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main->RemoveAll1Click();
        forms.clear();
        const fs::path wav = Put(std::string(c.name) + "/a.wav", ToneWav(0.2));
        QStringList filters;
        SetOpenFilesAnswer([&](const OpenFilesRequest& r) {
            filters = r.NameFilters;
            return c.choose ? QStringList{QString::fromStdString(wav.string())} : QStringList{};
        });
        if (c.fromMenu)
            main->WAVtoMP31Click();
        else
            main->ToolButton3ConvertClick();
        SetOpenFilesAnswer({});

        ASSERT_FALSE(filters.isEmpty());
        EXPECT_TRUE(filters.first().startsWith(QString::fromLatin1(c.firstFilter)))
            << filters.first().toStdString();
        if (c.choose) {
            EXPECT_EQ(forms, (std::vector<std::string>{"Convert", "WAVtoMP3"}));
            EXPECT_EQ(Statuses(), std::vector<std::string>{"Success"});
            EXPECT_TRUE(fs::exists(wav.parent_path() / "a.mp3"));
        } else {
            EXPECT_TRUE(forms.empty());
        }
        ExpectIdleAfterRun();
    }
}

TEST_F(ConversionTest, UseBelowMakesTheMissingFolderOrReportsEveryItem) {
    Put("blocker", {1, 2, 3}); // a file where a folder would have to go
    struct Case {
        const char* folder;
        bool creatable;
    } cases[] = {{"out/new/deeper", true}, {"blocker/out", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        List()->clear();
        forms.clear();
        const size_t errorsBefore = Errors().size();
        const fs::path a = Put("src/a.wav", ToneWav(0.3));
        const fs::path b = Put("src/b.wav", ToneWav(0.3));
        AddItem(a, "WAV");
        AddItem(b, "WAV");
        const fs::path folder = dir / c.folder;
        onConvert = [&](TConvertDialog& f, int) {
            f.mxFlatRadioButton2->click();
            f.mxFlatEditOutPath->setText(QString::fromStdString(folder.string()));
            f.mxFlatButtonOK->click();
        };

        main->WAVtoMP31Click();

        ExpectIdleAfterRun();
        EXPECT_EQ(FilesIn(dir / "src"), (std::vector<std::string>{"a.wav", "b.wav"}));
        if (c.creatable) {
            EXPECT_EQ(Statuses(), (std::vector<std::string>{"Success", "Success"}));
            EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"a.mp3", "b.mp3"}));
            EXPECT_EQ(Errors().size(), errorsBefore);
        } else {
            // One error before anything starts, not one line per item.
            EXPECT_EQ(Statuses(), (std::vector<std::string>{"", ""}));
            EXPECT_EQ(Tooltips(), (std::vector<std::string>{"", ""}));
            ASSERT_EQ(Errors().size(), errorsBefore + 1);
            EXPECT_EQ(Errors().back(),
                      "The output folder cannot be used; nothing was converted. Cannot create "
                      "folder " +
                          folder.string() + ": Not a directory.");
            EXPECT_EQ(forms, (std::vector<std::string>{"Convert"}));
        }
    }
}

TEST_F(ConversionTest, LeavingTheConvertDialogWithoutConvertConvertsNothing) {
    // From the menu command Action is already 0 when the dialog opens, and after an Options
    // press ShowOptions is set: leaving by the close box must still mean "no run".
    struct Case {
        const char* name;
        bool fromMenu;
        bool optionsFirst;
        bool closeBox;
    } cases[] = {{"toolbar, Cancel", false, false, false},
                 {"toolbar, close box", false, false, true},
                 {"menu, close box", true, false, true},
                 {"menu, Options, then close box", true, true, true}};
    const fs::path a = Put("a.wav", ToneWav(0.2));
    AddItem(a, "WAV");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forms.clear();
        onConvert = [&](TConvertDialog& f, int showing) {
            if (c.optionsFirst && showing == 1)
                f.mxFlatButtonOption->click();
            else if (c.closeBox)
                f.close();
            else
                f.mxFlatButtonCancel->click();
        };
        if (c.fromMenu)
            main->WAVtoMP31Click();
        else
            main->ToolButton3ConvertClick();

        EXPECT_EQ(forms, c.optionsFirst
                             ? (std::vector<std::string>{"Convert", "Options", "Convert"})
                             : (std::vector<std::string>{"Convert"}));
        EXPECT_EQ(Statuses(), std::vector<std::string>{""});
        EXPECT_FALSE(fs::exists(dir / "a.mp3"));
        EXPECT_FALSE(fs::exists(dir / "app/output"));
        ExpectIdleAfterRun();
    }
}

// One row's Cancel: that file stops mid-way, leaves no partial file and an older MP3 of its
// name as it was, its Status stays empty, and the run goes on with the rest.
TEST_F(ConversionTest, OneRowsCancelStopsThatFileOnly) {
    for (int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        SetJobs(jobs);
        const fs::path folder = dir / ("jobs" + std::to_string(jobs));
        List()->clear();
        const std::vector<uint8_t> oldB = {'o', 'l', 'd'};
        AddItem(Put(folder.filename().string() + "/a.wav", ToneWav(0.3)), "WAV");
        // Held half-way until its Cancel is pressed.
        HoldAt(50, {"b.wav"});
        const fs::path b = Put(folder.filename().string() + "/b.wav", ToneWav(1.0));
        AddItem(b, "WAV");
        AddItem(Put(folder.filename().string() + "/c.wav", ToneWav(0.3)), "WAV");
        Put(folder.filename().string() + "/b.mp3", oldB); // from an earlier run
        bool cancelledMidFile = false;
        onWindow = [&](TBatchWindow& w) {
            WhileRunning(w, [&] {
                for (QWidget* row : w.Rows->findChildren<QWidget*>(QStringLiteral("Row"))) {
                    const auto* bar = row->findChild<QProgressBar*>(QStringLiteral("RowBar"));
                    if (row->findChild<QLabel*>(QStringLiteral("RowName"))->toolTip() !=
                            QString::fromStdString(b.string()) ||
                        bar->value() == 0)
                        continue;
                    cancelledMidFile = bar->value() < 100;
                    row->findChild<QPushButton*>(QStringLiteral("RowCancel"))->click();
                    return true;
                }
                return false;
            });
        };

        main->ToolButton3ConvertClick();

        EXPECT_TRUE(cancelledMidFile);
        EXPECT_EQ(Statuses(), (std::vector<std::string>{"Success", "", "Success"}));
        EXPECT_EQ(FilesIn(folder),
                  (std::vector<std::string>{"a.mp3", "a.wav", "b.mp3", "b.wav", "c.mp3", "c.wav"}));
        EXPECT_EQ(ReadFile(folder / "b.mp3"), oldB);
        EXPECT_EQ(boxesDuringRun, 0u);
        ASSERT_FALSE(summaries.empty());
        EXPECT_EQ(summaries.back().rfind(
                      "Conversion done: 2 converted, 0 skipped, 0 failed, 1 cancelled.", 0),
                  0u)
            << summaries.back();
        ExpectIdleAfterRun();
    }
}

// Stop, Escape and the close box end the whole run: running files are cancelled without a trace,
// items not yet started keep an empty Status even when an earlier run had left one.
TEST_F(ConversionTest, StopEndsTheRunLeavingNoPartialFiles) {
    SetJobs(2);
    struct Case {
        const char* name;
        std::function<void(TBatchWindow&)> stop;
    } cases[] = {
        {"Stop", [](TBatchWindow& w) { w.ButtonStop->click(); }},
        {"close box", [](TBatchWindow& w) { w.close(); }},
        {"Escape", [](TBatchWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List()->clear();
        const std::string sub = std::string("stop ") + c.name;
        const std::vector<uint8_t> oldA = {'o', 'l', 'd'};
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
            AddItem(Put(sub + "/" + name, ToneWav(1.0)), "WAV");
        HoldAt(50); // every file waits half-way until the run is stopped
        Put(sub + "/a.mp3", oldA);
        for (int i = 2; i < 4; ++i)
            List()->topLevelItem(i)->setText(3, QStringLiteral("Success"));
        std::vector<std::string> runningAtStop;
        onWindow = [&](TBatchWindow& w) {
            WhileRunning(w, [&] {
                const auto rows = RunningRows(w);
                if (rows.size() < 2 || rows[0].second == 0 || rows[1].second == 0) return false;
                for (const auto& row : rows)
                    runningAtStop.push_back(fs::path(row.first).filename().string());
                c.stop(w);
                return true;
            });
        };

        main->ToolButton3ConvertClick();

        // The rows show the files in the order their workers took them.
        std::sort(runningAtStop.begin(), runningAtStop.end());
        EXPECT_EQ(runningAtStop, (std::vector<std::string>{"a.wav", "b.wav"}));
        EXPECT_EQ(Statuses(), (std::vector<std::string>{"", "", "", ""}));
        EXPECT_EQ(FilesIn(dir / sub),
                  (std::vector<std::string>{"a.mp3", "a.wav", "b.wav", "c.wav", "d.wav"}));
        EXPECT_EQ(ReadFile(dir / sub / "a.mp3"), oldA);
        EXPECT_EQ(boxesDuringRun, 0u);
        ExpectIdleAfterRun();
    }
}

TEST_F(ConversionTest, OptionsChosenFromTheConvertDialogReachTheEncoder) {
    struct Case {
        const char* mode;
        bool vbr;
        int bitratePosition; // of the track bar
        int channels;
        int frameMode;
    } // Neither mode is the default (joint stereo), so each shows the choice arriving.
    cases[] = {{"MONO", true, 4, 1, 3}, {"STEREO", false, 15, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        List()->clear();
        forms.clear();
        const fs::path wav = Put(std::string(c.mode) + "/in.wav", SilenceThenNoiseWav());
        AddItem(wav, "WAV");
        bool openedOnMp3Page = false;
        onConvert = [](TConvertDialog& f, int showing) {
            (showing == 1 ? f.mxFlatButtonOption : f.mxFlatButtonOK)->click();
        };
        onOptions = [&](TOptionsDialog& f) {
            openedOnMp3Page = f.PageControl1->currentWidget() == f.TabSheetMp3;
            f.mxFlatComboBoxMode->setCurrentIndex(
                f.mxFlatComboBoxMode->findData(QString::fromLatin1(c.mode)));
            f.mxFlatCheckBox1->setChecked(!c.vbr); // "Disable VBR"
            f.TrackBarBitrate->setValue(c.bitratePosition);
            f.mxFlatButtonOK->click();
        };

        main->ToolButton3ConvertClick();

        EXPECT_TRUE(openedOnMp3Page);
        EXPECT_EQ(forms, (std::vector<std::string>{"Convert", "Options", "Convert", "WAVtoMP3"}));
        EXPECT_EQ(Statuses(), std::vector<std::string>{"Success"});
        ExpectIdleAfterRun();
        const fs::path mp3 = wav.parent_path() / "in.mp3";
        const DecodedAudio a = DecodeMp3(mp3);
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.channels, c.channels);
        const FrameFacts f = ReadFrames(ReadFile(mp3));
        EXPECT_EQ(f.modes, std::set<int>{c.frameMode});
        EXPECT_EQ(f.vbrHeader, c.vbr);
        if (c.vbr)
            EXPECT_GT(f.bitrates.size(), 2u);
        else
            EXPECT_EQ(f.bitrates, std::set<int>{BitrateSteps[size_t(c.bitratePosition)]});
    }
}

TEST_F(ConversionTest, TwoItemsForOneOutputFileKeepTheFirstOutput) {
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        bool useBelow;
    } cases[] = {{"one folder for all", "x/a/song.wav", "x/b/song.wav", true},
                 {"beside the inputs", "y/song.wav", "y/song.WAV", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List()->clear();
        const size_t errorsBefore = Errors().size();
        const fs::path first = Put(c.first, ToneWav(1.0));
        const fs::path second = Put(c.second, ToneWav(0.25));
        AddItem(first, "WAV");
        AddItem(second, "WAV");
        const fs::path out = c.useBelow ? dir / "out" / c.name : first.parent_path();
        onConvert = [&](TConvertDialog& f, int) {
            if (c.useBelow) {
                f.mxFlatRadioButton2->click();
                f.mxFlatEditOutPath->setText(QString::fromStdString(out.string()));
            } else {
                f.mxFlatRadioButton1->click(); // the dialog remembers the case before
            }
            f.mxFlatButtonOK->click();
        };

        main->ToolButton3ConvertClick();

        EXPECT_EQ(Statuses(), (std::vector<std::string>{"Success", "Error"}));
        EXPECT_EQ(Tooltips(), (std::vector<std::string>{"Written to " + (out / "song.mp3").string(),
                                                        "Same output file as " + first.string()}));
        EXPECT_EQ(Errors().size(), errorsBefore);
        ASSERT_FALSE(summaries.empty());
        const std::string error = summaries.back();
        EXPECT_NE(error.find(first.string()), std::string::npos) << error;
        EXPECT_NE(error.find(second.string()), std::string::npos) << error;
        const DecodedAudio a = DecodeMp3(out / "song.mp3");
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.frames(), Rate); // the first item's second, not the later quarter
        ExpectIdleAfterRun();
    }
}

// A FLAC album with the dialog as a first run finds it: "Audio To MP3" converts it. Chosen again
// afterwards, "WAV To MP3" passes over the FLAC files, and each says why in its row and in the
// summary; the next dialog opens on the action used last.
TEST_F(ConversionTest, TheFirstRunConvertsWhatTheListHoldsAndSkippedItemsSayWhy) {
    const fs::path flac1 = Put("album/01.flac", SoundFileBytes(FlacShape(2, Rate, 0.3)));
    const fs::path flac2 = Put("album/02.flac", SoundFileBytes(FlacShape(2, Rate, 0.3)));
    const fs::path mp3 = Put("album/03.mp3", MpegFrames(MpegFrame{}, 20));
    AddItem(flac1, "FLAC");
    AddItem(flac2, "FLAC");
    AddItem(mp3, "MP3");
    std::vector<std::string> actions;
    onConvert = [&actions](TConvertDialog& f, int) {
        actions.push_back(f.mxFlatComboBoxAction->currentText().toStdString());
        f.mxFlatButtonOK->click();
    };

    main->ToolButton3ConvertClick();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Success", "Success", "Skip"}));
    EXPECT_EQ(Tooltips()[2], "MP3 files are left as they are");
    EXPECT_TRUE(fs::exists(dir / "album/01.mp3") && fs::exists(dir / "album/02.mp3"));

    fs::remove(dir / "album/01.mp3");
    fs::remove(dir / "album/02.mp3");
    onConvert = [&actions](TConvertDialog& f, int) {
        actions.push_back(f.mxFlatComboBoxAction->currentText().toStdString());
        f.mxFlatComboBoxAction->setCurrentIndex(0);
        f.mxFlatButtonOK->click();
    };
    main->ToolButton3ConvertClick();
    const std::string why = "FLAC files are converted by Audio To MP3";
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Skip", "Skip", "Skip"}));
    EXPECT_EQ(Tooltips(), (std::vector<std::string>{why, why, "MP3 files are left as they are"}));
    EXPECT_FALSE(fs::exists(dir / "album/01.mp3"));
    ASSERT_FALSE(summaries.empty());
    EXPECT_NE(summaries.back().find(flac2.string() + "\tSkipped\t" + why), std::string::npos)
        << summaries.back();

    main->ToolButton3ConvertClick();
    EXPECT_EQ(actions, (std::vector<std::string>{"Audio To MP3", "Audio To MP3", "WAV To MP3"}));
    EXPECT_TRUE(boxes.Messages().empty());
}

// song.wav and song.flac in one folder: keeping both gives the second a number; any other rule
// refuses it as before.
TEST_F(ConversionTest, SourcesSharingAStemAreBothKeptWhenAskedTo) {
    for (const int existing : {3, 0}) {
        SCOPED_TRACE(existing);
        fs::remove_all(dir / "pair");
        List()->clear();
        LoadOptions();
        AppOptions.Existing = static_cast<TExistingRule>(existing);
        SaveOptions();
        const fs::path wav = Put("pair/song.wav", ToneWav(1.0));
        const fs::path flac = Put("pair/song.flac", SoundFileBytes(FlacShape(2, Rate, 0.5)));
        AddItem(wav, "WAV");
        AddItem(flac, "FLAC");
        onConvert = [](TConvertDialog& f, int) { f.mxFlatButtonOK->click(); }; // Audio To MP3

        main->ToolButton3ConvertClick();

        if (existing == 3) {
            EXPECT_EQ(Statuses(), (std::vector<std::string>{"Success", "Success"}));
            EXPECT_EQ(FilesIn(dir / "pair"), (std::vector<std::string>{"song (2).mp3", "song.flac",
                                                                       "song.mp3", "song.wav"}));
            EXPECT_EQ(DecodeMp3(dir / "pair/song.mp3").frames(), Rate);
            EXPECT_EQ(DecodeMp3(dir / "pair/song (2).mp3").frames(), Rate / 2);
        } else {
            EXPECT_EQ(Statuses(), (std::vector<std::string>{"Success", "Error"}));
            EXPECT_EQ(Tooltips()[1], "Same output file as " + wav.string());
        }
    }
}

// Three hundred items failing at once: one summary with the counts and a table of every item
// and its reason, scrolled inside a window that fits the screen, and copied whole.
TEST_F(ConversionTest, TheSummaryOfManyFailuresFitsTheScreenAndCopies) {
    for (int i = 0; i < 300; ++i)
        AddItem(Put("bad/" + std::to_string(i) + ".wav", std::vector<uint8_t>(600, 0xFF)), "MP3");
    int rows = -1;
    bool fits = false, scrolls = false;
    onSummary = [&](TRunSummaryWindow& f) {
        rows = f.TableItems->rowCount();
        const QRect room = f.screen()->availableGeometry();
        fits = f.frameGeometry().height() <= room.height() && f.height() <= room.height() &&
               f.ButtonClose->isVisible();
        scrolls = f.TableItems->verticalScrollBar()->maximum() > 0;
        f.ButtonCopy->click();
    };

    main->WAVtoMP31Click();

    EXPECT_EQ(forms, (std::vector<std::string>{"Convert", "WAVtoMP3", "Summary"}));
    EXPECT_EQ(rows, 300);
    EXPECT_TRUE(fits);
    EXPECT_TRUE(scrolls);
    const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 302); // the counts, the headings, a line per item
    EXPECT_EQ(
        lines[0].toStdString().rfind("Conversion done: 0 converted, 0 skipped, 300 failed", 0), 0u);
    EXPECT_EQ(lines[1].toStdString(), "Input\tResult\tReason");
    EXPECT_EQ(lines[2].toStdString(), (dir / "bad/0.wav").string() + "\tError\tNot a WAV file");
    EXPECT_TRUE(boxes.Messages().empty());
}

} // namespace

// The dialog's two actions over one list: "Audio To MP3" goes by content and converts the WAV and
// the FLAC item, "WAV To MP3" goes by name and converts only the WAV; both skip the MP3.
TEST_F(ConversionTest, AudioToMp3ConvertsWavAndFlacItemsAndSkipsMp3) {
    const struct {
        int action;
        std::vector<std::string> statuses;
        std::vector<std::string> files;
        const char* caption; // the batch window's, named after the action
    } cases[] = {
        {1,
         {"Success", "Success", "Skip"},
         {"one.mp3", "one.wav", "three.mp3", "two.flac", "two.mp3"},
         "Audio to MP3"},
        {0,
         {"Success", "Skip", "Skip"},
         {"one.mp3", "one.wav", "three.mp3", "two.flac"},
         "WAV to MP3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        fs::remove_all(dir / "in");
        List()->clear();
        const fs::path wav = Put("in/one.wav", ToneWav(0.5));
        const fs::path flac = Put("in/two.flac", SoundFileBytes(FlacShape(2, Rate, 0.5)));
        const std::vector<uint8_t> mp3Bytes = MpegFrames(MpegFrame{}, 20);
        const fs::path mp3 = Put("in/three.mp3", mp3Bytes);
        AddItem(wav, "WAV");
        AddItem(flac, "FLAC");
        AddItem(mp3, "MP3");
        onConvert = [&c](TConvertDialog& f, int) {
            f.mxFlatComboBoxAction->setCurrentIndex(c.action);
            f.mxFlatButtonOK->click();
        };
        QString caption;
        onWindow = [&caption](TBatchWindow& w) { caption = w.windowTitle(); };

        main->ToolButton3ConvertClick();

        EXPECT_EQ(caption.toStdString(), c.caption);
        EXPECT_EQ(Statuses(), c.statuses);
        EXPECT_TRUE(boxes.Messages().empty());
        ExpectIdleAfterRun();
        EXPECT_EQ(FilesIn(dir / "in"), c.files);
        EXPECT_EQ(ReadFile(mp3), mp3Bytes);
        if (c.action == 1) {
            const DecodedAudio a = DecodeMp3(dir / "in/two.mp3");
            ASSERT_TRUE(a.ok);
            EXPECT_EQ(a.frames(), size_t(Rate / 2));
            EXPECT_NEAR(ToneFrequency(a.channel(0), a.rate), 440.0, 5.0);
        }
    }
}

TEST_F(ConversionTest, AFileNamedWavThatIsNoWavFailsInsteadOfEncodingNoise) {
    // An MP3 renamed to ".wav" enters the list as MP3; the run goes by the name, so only the
    // content check stands between it and a "Success" for noise.
    const fs::path fake = Put("src/song.wav", std::vector<uint8_t>(4000, 0xFF));
    const fs::path real = Put("src/real.wav", ToneWav(0.3));
    AddItem(fake, "MP3");
    AddItem(real, "WAV");

    main->WAVtoMP31Click();

    ExpectIdleAfterRun();
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Error", "Success"}));
    EXPECT_EQ(Tooltips(), (std::vector<std::string>{
                              "Not a WAV file", "Written to " + (dir / "src/real.mp3").string()}));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(FilesIn(dir / "src"), (std::vector<std::string>{"real.mp3", "real.wav", "song.wav"}));
}

// A second run must not show the first one's answers while it works, and once the list has been
// sorted each result still lands on the row of its file.
TEST_F(ConversionTest, ANewRunClearsTheLastStatusesAndKeepsEachResultOnItsRow) {
    const fs::path fake = Put("src/song.wav", std::vector<uint8_t>(4000, 0xFF));
    const fs::path real = Put("src/real.wav", ToneWav(0.3));
    AddItem(fake, "MP3");
    AddItem(real, "WAV");
    main->WAVtoMP31Click();
    ASSERT_EQ(Statuses(), (std::vector<std::string>{"Error", "Success"}));

    emit List()->header()->sectionClicked(0); // by name: real.wav first
    std::vector<std::string> statusesAtStart, tooltipsAtStart;
    onWindow = [&](TBatchWindow&) {
        statusesAtStart = Statuses();
        tooltipsAtStart = Tooltips();
    };
    main->WAVtoMP31Click();

    EXPECT_EQ(statusesAtStart, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(tooltipsAtStart, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Success", "Error"}));
    EXPECT_EQ(Tooltips(), (std::vector<std::string>{"Written to " + (dir / "src/real.mp3").string(),
                                                    "Not a WAV file"}));
    ExpectIdleAfterRun();
}

TEST_F(ConversionTest, AWavFileCutShortConvertsWithAWarningInItsRowAndTheReport) {
    // A recorder that crashed: the header promises three times the sound the file holds.
    std::vector<uint8_t> cut = ToneWav(0.5);
    ASSERT_EQ(std::string(cut.begin() + 36, cut.begin() + 40), "data");
    const uint32_t promised = uint32_t(cut.size() - 44) * 3;
    for (int k = 0; k < 4; ++k)
        cut[size_t(40 + k)] = uint8_t(promised >> (8 * k));
    const fs::path wav = Put("src/crashed.wav", cut);
    AddItem(wav, "WAV");
    const size_t summariesBefore = summaries.size();

    main->WAVtoMP31Click();

    ExpectIdleAfterRun();
    const std::string warning =
        "the file is cut short: 0.50 s of the 1.50 s its header promises were converted";
    EXPECT_EQ(Statuses(), std::vector<std::string>{"Success"});
    EXPECT_EQ(Tooltips(), std::vector<std::string>{warning + "\nWritten to " +
                                                   (dir / "src/crashed.mp3").string()});
    ASSERT_EQ(summaries.size(), summariesBefore + 1);
    EXPECT_EQ(summaries.back().rfind("Conversion done: 0 converted, 1 converted with warnings, "
                                     "0 skipped, 0 failed, 0 cancelled.",
                                     0),
              0u)
        << summaries.back();
    EXPECT_NE(summaries.back().find("\n" + wav.string() + "\tConverted with warning\t" + warning),
              std::string::npos)
        << summaries.back();
    EXPECT_TRUE(DecodeMp3(dir / "src" / "crashed.mp3").ok);
}

namespace {

// The same batch through the window's run and through tessaline-cli: the same files come out,
// byte for byte, and every item gets the same result (the GUI's error boxes against the CLI's
// Error lines).
TEST_F(ConversionTest, TheWindowAndTheCommandLineExecuteTheSamePlan) {
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> batch = {
        {"in/a.wav", ToneWav(0.4)},
        {"in/b.WAV", ToneWav(0.3, 1)},
        {"in/tune.mp3", std::vector<uint8_t>(500, 0xFF)},
        {"in/fake.wav", std::vector<uint8_t>(500, 0xFF)},
        {"in/x/song.wav", ToneWav(0.2)},
        {"in/y/song.wav", ToneWav(0.25)},
    };
    std::vector<std::string> paths;
    for (const auto& [name, bytes] : batch) {
        paths.push_back(Put(name, bytes).string());
        AddItem(paths.back(), "WAV");
    }
    LoadOptions(); // the defaults, as the CLI reads them from an empty settings file
    const fs::path ini = dir / "cli.ini";
    SaveOptionsTo(ini, AppOptions);
    const fs::path guiOut = dir / "gui", cliOut = dir / "cli";
    onConvert = [&](TConvertDialog& f, int) {
        f.mxFlatRadioButton2->click();
        f.mxFlatEditOutPath->setText(QString::fromStdString(guiOut.string()));
        f.mxFlatButtonOK->click();
    };

    main->WAVtoMP31Click();
    std::vector<std::string> args = {"convert", "--settings", ini.string(), "--out-dir",
                                     cliOut.string()};
    args.insert(args.end(), paths.begin(), paths.end());
    const ProgramResult cli = RunProgram(CliPath(), args);

    std::vector<std::string> cliStatuses, cliErrors;
    for (const std::string& line : Lines(cli.out)) {
        const std::string kind = line.substr(0, line.find('\t'));
        cliStatuses.push_back(kind);
        cliErrors.push_back(kind == "Error" ? line.substr(line.rfind('\t') + 1) : "");
    }
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Success", "Success", "Skip", "Error",
                                                    "Success", "Error"}));
    EXPECT_EQ(cliStatuses, Statuses()) << cli.out << cli.err;
    // The window's converted rows say where their MP3 went; the reasons are the same.
    std::vector<std::string> reasons = Tooltips();
    for (std::string& tip : reasons)
        if (tip.rfind("Written to ", 0) == 0) tip.clear();
    EXPECT_EQ(cliErrors, reasons);
    ASSERT_EQ(FilesIn(guiOut), (std::vector<std::string>{"a.mp3", "b.mp3", "song.mp3"}));
    EXPECT_EQ(FilesIn(cliOut), FilesIn(guiOut));
    for (const std::string& name : FilesIn(guiOut)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFile(guiOut / name), ReadFile(cliOut / name));
    }
    EXPECT_EQ(DecodeMp3(guiOut / "song.mp3").frames(), size_t(Rate / 5)); // the first song
}

// Names from tags, a playlist and a cover file: the dialog's choices give the paths, the files
// and the playlist that tessaline-cli's options give for the same items.
TEST_F(ConversionTest, TheWindowAndTheCommandLineNameOutputsAlike) {
    // The third comes out with the second's name.
    const char* const titles[] = {"Intro: Part 1?", "Song", "Song"};
    const char* const numbers[] = {"1", "2", "2"};
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        const fs::path p = Put("in/Album Folder/0" + std::to_string(i + 1) + ".flac",
                               SoundFileBytes(FlacShape(2, 44100, 0.3)));
        AddVorbisComments(p.string(), {{"ARTIST", "Band"},
                                       {"ALBUM", "Disc: One"},
                                       {"TRACKNUMBER", numbers[i]},
                                       {"TITLE", titles[i]}});
        paths.push_back(p.string());
        AddItem(p, "FLAC");
    }
    Put("in/Album Folder/cover.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});
    Child<QTreeWidget>(*main, "MainListView")->topLevelItem(1)->setSelected(true);
    LoadOptions();
    const fs::path ini = dir / "cli.ini";
    SaveOptionsTo(ini, AppOptions);
    const fs::path guiOut = dir / "gui", cliOut = dir / "cli";
    const std::string pattern = "{artist}/{album}/{track:02} {title}";
    QString badPattern, example;
    bool convertWithBadPattern = true;
    onConvert = [&](TConvertDialog& f, int) {
        f.mxFlatComboBoxAction->setCurrentIndex(1);
        f.mxFlatRadioButton2->click();
        f.mxFlatEditOutPath->setText(QString::fromStdString(guiOut.string()));
        f.mxFlatRadioButtonNamePattern->click();
        f.mxFlatComboBoxPattern->setEditText(QStringLiteral("{artist}/{album}/{track:02} {titel}"));
        badPattern = f.mxFlatLabelExample->text();
        convertWithBadPattern = f.mxFlatButtonOK->isEnabled();
        f.mxFlatComboBoxPattern->setEditText(QString::fromStdString(pattern));
        example = f.mxFlatLabelExample->text();
        f.mxFlatCheckBoxPlaylist->setChecked(true);
        f.mxFlatButtonOK->click();
    };
    main->WAVtoMP31Click();

    EXPECT_EQ(badPattern.toStdString(), "Pattern error: unknown field {titel} at character 29");
    EXPECT_FALSE(convertWithBadPattern);
    EXPECT_EQ(example.toStdString(), "Example: " + guiOut.string() + "/Band/Disc_ One/02 Song.mp3");
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Success", "Success", "Error"}));
    ASSERT_EQ(FilesIn(guiOut),
              (std::vector<std::string>{"Band/Disc_ One/01 Intro_ Part 1_.mp3",
                                        "Band/Disc_ One/02 Song.mp3", "Disc_ One.m3u8"}));

    std::vector<std::string> args = {
        "convert",   "--settings",    ini.string(),
        "--out-dir", cliOut.string(), "--name",
        pattern,     "--playlist",    (cliOut / "Disc_ One.m3u8").string()};
    args.insert(args.end(), paths.begin(), paths.end());
    const ProgramResult cli = RunProgram(CliPath(), args);
    EXPECT_EQ(cli.exitCode, 1) << cli.err; // the clash
    EXPECT_EQ(FilesIn(cliOut), FilesIn(guiOut));
    for (const std::string& name : FilesIn(guiOut)) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadFile(guiOut / name), ReadFile(cliOut / name));
    }
    EXPECT_EQ(ReadText(guiOut / "Disc_ One.m3u8"),
              "#EXTM3U\n#EXTINF:0,Band - Intro: Part 1?\nBand/Disc_ One/01 Intro_ Part 1_.mp3\n"
              "#EXTINF:0,Band - Song\nBand/Disc_ One/02 Song.mp3\n");
}

} // namespace

namespace {

// A batch left alone: six WAVs of different lengths, an MP3 and a file named .wav that is no WAV,
// two files at once, then one at a time. No box opens while it runs; the failure is in its row's
// tooltip and in the one summary at the end; the tray says the run is done; with one file at a
// time the items finish in list order with never more than one running.
TEST_F(ConversionTest, ABatchRunsToTheEndPastAFailureWithOneSummary) {
    main.reset();
    SetTrayAvailableOverride(true);
    main = std::make_unique<TMainWindow>();
    SetTrayAvailableOverride(std::nullopt);
    std::vector<TrayBalloon> balloons;
    SetTrayBalloonRecorder([&](const TrayBalloon& b) { balloons.push_back(b); });

    for (int jobs : {2, 1}) {
        SCOPED_TRACE(jobs);
        SetJobs(jobs);
        List()->clear();
        balloons.clear();
        const size_t summariesBefore = summaries.size();
        const std::string sub = "batch" + std::to_string(jobs);
        const double seconds[] = {1.5, 0.2, 1.0, 0.4, 0.7, 0.3};
        for (int i = 0; i < 6; ++i) {
            AddItem(Put(sub + "/w" + std::to_string(i) + ".wav", ToneWav(seconds[i], 1 + i % 2)),
                    "WAV");
            if (i == 2) AddItem(Put(sub + "/tune.mp3", std::vector<uint8_t>(900, 0xFF)), "MP3");
            if (i == 4) AddItem(Put(sub + "/fake.wav", std::vector<uint8_t>(900, 0xFF)), "MP3");
        }
        std::vector<int> finishOrder;
        size_t mostRunning = 0;
        auto watch = QObject::connect(
            List()->model(), &QAbstractItemModel::dataChanged, [&](const QModelIndex& index) {
                // The text and the tooltip each tell.
                if (index.column() == 3 && !index.data().toString().isEmpty() &&
                    (finishOrder.empty() || finishOrder.back() != index.row()))
                    finishOrder.push_back(index.row());
            });
        onWindow = [&](TBatchWindow& w) {
            WhileRunning(w, [&] {
                mostRunning = std::max(mostRunning, RunningRows(w).size());
                return false;
            });
        };

        main->ToolButton3ConvertClick();
        QObject::disconnect(watch);

        EXPECT_EQ(Statuses(), (std::vector<std::string>{"Success", "Success", "Success", "Skip",
                                                        "Success", "Success", "Error", "Success"}));
        EXPECT_EQ(Tooltips()[6], "Not a WAV file");
        EXPECT_EQ(boxesDuringRun, 0u);
        EXPECT_TRUE(Errors().empty());
        EXPECT_TRUE(Warnings().empty());
        ASSERT_EQ(summaries.size(), summariesBefore + 1);
        const std::string summary = summaries.back();
        EXPECT_EQ(
            summary.rfind(
                "Conversion done: 6 converted, 1 skipped, 1 failed, 0 cancelled. Time taken: ", 0),
            0u)
            << summary;
        EXPECT_NE(
            summary.find("\n" + (dir / sub / "fake.wav").string() + "\tError\tNot a WAV file"),
            std::string::npos)
            << summary;
        ASSERT_EQ(balloons.size(), 1u);
        // The notice says where the files went too.
        EXPECT_EQ(balloons[0].Text.toStdString(),
                  "6 converted, 1 skipped, 1 failed, 0 cancelled\n6 files converted in " +
                      (dir / sub).string());
        for (int i = 0; i < 6; ++i) {
            const DecodedAudio a = DecodeMp3(dir / sub / ("w" + std::to_string(i) + ".mp3"));
            ASSERT_TRUE(a.ok) << i;
            EXPECT_EQ(a.frames(), size_t(seconds[i] * Rate)) << i;
        }
        EXPECT_LE(mostRunning, size_t(jobs));
        if (jobs == 1) {
            EXPECT_EQ(finishOrder, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        }
        ExpectIdleAfterRun();
    }
    SetTrayBalloonRecorder({});
}

// Convert > Last run's report: a row for every item as the run ended it, failures first, and Copy
// gives the rows (the selected ones, else all) as tab-separated lines under the headings.
TEST_F(ConversionTest, TheLastRunsReportShowsEveryItemAsTheRunEndedItAndCopiesIt) {
    SetJobs(1);
    const fs::path good = Put("rep/good.wav", ToneWav(0.3));
    const fs::path tune = Put("rep/tune.mp3", std::vector<uint8_t>(900, 0xFF));
    const fs::path fake = Put("rep/fake.wav", std::vector<uint8_t>(900, 0xFF));
    const fs::path held = Put("rep/held.wav", ToneWav(1.0));
    AddItem(good, "WAV");
    AddItem(tune, "MP3");
    AddItem(fake, "MP3");
    AddItem(held, "WAV");
    HoldAt(50, {"held.wav"});
    onWindow = [&](TBatchWindow& w) {
        WhileRunning(w, [&] {
            if (latch->Held().empty()) return false;
            // The window shows the row on its next tick, after the item got to the latch.
            for (QWidget* row : w.Rows->findChildren<QWidget*>(QStringLiteral("Row")))
                if (row->findChild<QLabel*>(QStringLiteral("RowName"))->toolTip() ==
                    QString::fromStdString(held.string())) {
                    row->findChild<QPushButton*>(QStringLiteral("RowCancel"))->click();
                    return true;
                }
            return false;
        });
    };
    main->ToolButton3ConvertClick();
    ASSERT_EQ(Statuses(), (std::vector<std::string>{"Success", "Skip", "Error", ""}));

    std::vector<std::vector<std::string>> rows;
    std::string label, copiedAll, copiedOne, shownText;
    onReport = [&](TRunReportWindow& r) {
        label = r.LabelTotals->text().toStdString();
        for (int row = 0; row < r.TableReport->rowCount(); ++row) {
            std::vector<std::string> cells;
            for (int col : {0, 1, 2, 3})
                cells.push_back(r.TableReport->item(row, col)->text().toStdString());
            rows.push_back(cells);
        }
        r.ButtonCopy->click();
        copiedAll = QApplication::clipboard()->text().toStdString();
        r.TableReport->selectRow(2);
        r.ButtonCopy->click();
        copiedOne = QApplication::clipboard()->text().toStdString();
    };
    main->LastReport1Click();

    EXPECT_EQ(forms.back(), "Report");
    EXPECT_EQ(label, "1 converted, 1 skipped, 1 failed, 1 cancelled");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{fake.string(), "Error", "Not a WAV file", rows[0][3]}));
    EXPECT_EQ(rows[1][0], tune.string());
    EXPECT_EQ(rows[1][1], "Skipped");
    EXPECT_EQ(rows[2][0], held.string());
    EXPECT_EQ(rows[2][1], "Cancelled");
    EXPECT_EQ(rows[3][0], good.string());
    EXPECT_EQ(rows[3][1], "Converted");
    EXPECT_EQ(rows[3][3], (dir / "rep/good.mp3").string());

    const std::string headings =
        "Input\tResult\tReason\tOutput\tSeconds\tLength\tSize (input / MP3)";
    std::vector<std::string> lines;
    for (size_t at = 0, next; (next = copiedAll.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(copiedAll.substr(at, next - at));
    ASSERT_EQ(lines.size(), 5u) << copiedAll;
    EXPECT_EQ(lines[0], headings);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i + 1].rfind(rows[i][0] + "\t" + rows[i][1] + "\t" + rows[i][2] + "\t" +
                                         rows[i][3] + "\t",
                                     0),
                  0u)
            << lines[i + 1];
    EXPECT_EQ(copiedOne, headings + "\n" + lines[3] + "\n");
}

namespace {

// Ends each file as its name says, at once and without reading it: "warn" converts with a
// warning, "bad" fails, "gone" is cancelled, any other converts.
TItemEncoder FixedResults(const std::string& warning) {
    return [warning](const TPlannedItem& item, const TOptionRecord&,
                     const std::function<void(uint16_t)>&, const std::atomic<bool>&, unsigned) {
        const std::string name = fs::path(item.Source).stem().string();
        TRunItem run;
        run.Result = TRunResult::Success;
        if (name == "warn") run.Warning = warning;
        if (name == "bad") {
            run.Result = TRunResult::Failed;
            run.Reason = "Write Error: " + item.Output + ": No space left on device";
        }
        if (name == "gone") run.Result = TRunResult::Cancelled;
        return run;
    };
}

// The rows a table shows, in the order shown, each as its input's file name and its result.
std::vector<std::string> ShownRows(const QTableWidget& table) {
    std::vector<std::string> rows;
    for (int r = 0; r < table.rowCount(); ++r)
        if (!table.isRowHidden(r))
            rows.push_back(fs::path(table.item(r, 0)->text().toStdString()).filename().string() +
                           "\t" + table.item(r, 1)->text().toStdString());
    return rows;
}

void ClickHeading(QTableWidget& table, int column) {
    QHeaderView* header = table.horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
}

} // namespace

// The end of a run adds up: converted, converted with warnings, skipped, failed and cancelled each
// count an item once; the summary lists every item not simply converted under the result it is
// counted by, failures first; after Stop the items left unstarted (one the plan would skip among
// them) are cancelled in the counts and in the table alike. The last run's report shows the same
// rows and the converted ones last, sorts by result both ways and filters by each result, also
// after a sort, with rows one line high and every column in view.
TEST_F(ConversionTest, TheEndOfARunCountsEveryItemOnceAndListsFailuresFirst) {
    SetJobs(1);
    const std::string warning =
        "the file is cut short: 0.17 s of the 2.00 s its header promises were converted; " +
        std::string(150, 'x');
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> items; // file, its type in the list
        bool stop; // Stop while the first file waits at the latch
        const char* counts;
        std::vector<std::string> summary; // file name and result, in the order listed
        std::vector<std::string> report;  // the same, in the report's first order
    } cases[] = {
        {"every result",
         {{"ok.wav", "WAV"},
          {"gone.wav", "WAV"},
          {"tune.mp3", "MP3"},
          {"warn.wav", "WAV"},
          {"bad.wav", "WAV"}},
         false,
         "1 converted, 1 converted with warnings, 1 skipped, 1 failed, 1 cancelled",
         {"bad.wav\tError", "warn.wav\tConverted with warning", "tune.mp3\tSkipped",
          "gone.wav\tCancelled"},
         {"bad.wav\tError", "warn.wav\tConverted with warning", "tune.mp3\tSkipped",
          "gone.wav\tCancelled", "ok.wav\tConverted"}},
        {"stopped",
         {{"first.wav", "WAV"}, {"tune.mp3", "MP3"}, {"second.wav", "WAV"}, {"fake.wav", "MP3"}},
         true,
         "0 converted, 0 skipped, 0 failed, 4 cancelled",
         {"first.wav\tCancelled", "tune.mp3\tCancelled", "second.wav\tCancelled",
          "fake.wav\tCancelled"},
         {"first.wav\tCancelled", "tune.mp3\tCancelled", "second.wav\tCancelled",
          "fake.wav\tCancelled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List()->clear();
        const std::string sub = std::string("end ") + c.name;
        // What the list takes for an MP3 is none to a run that goes by the name (fake.wav).
        for (const auto& [name, type] : c.items)
            AddItem(Put(sub + "/" + name, std::string(type) == "MP3"
                                              ? std::vector<uint8_t>(900, 0xFF)
                                              : ToneWav(0.3)),
                    type);
        if (c.stop) {
            RunLatch& held = HoldAt(50, {"first.wav"});
            onWindow = [&held](TBatchWindow& w) {
                WhileRunning(w, [&] {
                    if (held.Held().empty()) return false;
                    w.ButtonStop->click();
                    return true;
                });
            };
        } else {
            SetRunItemEncoder(FixedResults(warning));
            onWindow = {};
        }
        std::vector<std::string> summaryRows;
        onSummary = [&](TRunSummaryWindow& f) { summaryRows = ShownRows(*f.TableItems); };

        main->ToolButton3ConvertClick();

        ASSERT_FALSE(summaries.empty());
        EXPECT_EQ(summaries.back().rfind("Conversion done: " + std::string(c.counts) + ". ", 0), 0u)
            << summaries.back();
        EXPECT_EQ(summaryRows, c.summary);
        // Every item in one count, and every count but the clean conversions in the table.
        std::vector<size_t> counts;
        for (const QRegularExpressionMatch& m :
             QRegularExpression(QStringLiteral("\\d+")).globalMatch(QString::fromLatin1(c.counts)))
            counts.push_back(m.captured().toULong());
        size_t total = 0;
        for (size_t n : counts)
            total += n;
        EXPECT_EQ(total, c.items.size());
        EXPECT_EQ(summaryRows.size(), total - counts[0]);

        bool reportShown = false;
        onReport = [&](TRunReportWindow& r) {
            reportShown = true;
            QTableWidget& table = *r.TableReport;
            EXPECT_EQ(r.LabelTotals->text().toStdString(), c.counts);
            EXPECT_EQ(ShownRows(table), c.report);
            // Each result alone, as the combo names it.
            for (int i = 1; i < r.ComboShow->count(); ++i) {
                r.ComboShow->setCurrentIndex(i);
                std::vector<std::string> expected;
                for (const std::string& row : c.report)
                    if (row.substr(row.find('\t') + 1) == r.ComboShow->itemText(i).toStdString())
                        expected.push_back(row);
                EXPECT_EQ(ShownRows(table), expected) << r.ComboShow->itemText(i).toStdString();
            }
            // The result's heading turns the order round.
            r.ComboShow->setCurrentIndex(0);
            ClickHeading(table, 1);
            EXPECT_EQ(ShownRows(table),
                      std::vector<std::string>(c.report.rbegin(), c.report.rend()));
            // A sort by another column keeps the filter's rows, and only them.
            r.ComboShow->setCurrentIndex(r.ComboShow->findText("Cancelled"));
            ClickHeading(table, 0);
            std::vector<std::string> cancelled;
            for (const std::string& row : c.report)
                if (row.ends_with("\tCancelled")) cancelled.push_back(row);
            std::vector<std::string> shown = ShownRows(table);
            std::sort(shown.begin(), shown.end());
            std::sort(cancelled.begin(), cancelled.end());
            EXPECT_EQ(shown, cancelled);
            // Copy takes what is shown.
            r.ButtonCopy->click();
            EXPECT_EQ(QApplication::clipboard()->text().count('\n'), qsizetype(1 + shown.size()));
            // One line a row, the reason whole in its tooltip, no column out of view.
            r.ComboShow->setCurrentIndex(0);
            const int line = table.fontMetrics().lineSpacing();
            for (int row = 0; row < table.rowCount(); ++row) {
                EXPECT_EQ(table.rowHeight(row), table.rowHeight(0));
                EXPECT_LT(table.rowHeight(row), 2 * line);
                if (table.item(row, 0)->text().endsWith("warn.wav")) {
                    EXPECT_EQ(table.item(row, 2)->toolTip().toStdString(), warning);
                }
            }
            for (int col = 0; col < table.columnCount(); ++col)
                EXPECT_LT(table.horizontalHeader()->sectionViewportPosition(col),
                          table.viewport()->width())
                    << col;
        };
        main->LastReport1Click();
        EXPECT_TRUE(reportShown);
    }
}

// The window's face: "File n of m", a row per running file whose name keeps the file name in view
// however long the folder, with the whole path as tooltip.
TEST_F(ConversionTest, TheWindowShowsFilesRowsAndTimes) {
    SetJobs(2);
    const std::string longFolder = "in/" + std::string(120, 'f');
    const fs::path a = Put(longFolder + "/first-song.wav", ToneWav(1.0));
    const fs::path b = Put("in/second.wav", ToneWav(1.0));
    HoldAt(50); // both stay under way until Stop
    AddItem(a, "WAV");
    AddItem(b, "WAV");
    std::string files, shownName, tooltip;
    onWindow = [&](TBatchWindow& w) {
        WhileRunning(w, [&] {
            const auto rows = w.Rows->findChildren<QWidget*>(QStringLiteral("Row"));
            files = w.LabelFiles->text().toStdString();
            if (rows.size() != 2 || files != "File 2 of 2") return false;
            // The rows come in the order the workers took the files; the long one is looked up.
            for (const QWidget* row : rows) {
                const auto* name = row->findChild<QLabel*>(QStringLiteral("RowName"));
                if (name->toolTip().toStdString() != a.string()) continue;
                shownName = name->text().toStdString();
                tooltip = name->toolTip().toStdString();
            }
            w.ButtonStop->click();
            return true;
        });
    };

    main->ToolButton3ConvertClick();

    EXPECT_EQ(files, "File 2 of 2");
    EXPECT_EQ(tooltip, a.string());
    EXPECT_LT(shownName.size(), a.string().size());
    EXPECT_TRUE(QString::fromStdString(shownName).endsWith(QStringLiteral("/first-song.wav")))
        << shownName;
}

} // namespace

namespace {

// "Split long files across cores" in the window's run: a long file with cores to spare (the
// skipped MP3 before it takes none) is split across them, as tessaline-cli --split does; its bytes
// then differ from one coder's at the joins and it still decodes to its input's length. Stop in
// the middle of a split file leaves an older MP3 of its name as it was, and nothing else.
TEST_F(ConversionTest, ALongFileWithCoresToSpareIsSplitAcrossThem) {
    const double seconds = kSplitMinimumSeconds + 2;
    AddItem(Put("split/tune.mp3", std::vector<uint8_t>(900, 0xFF)), "MP3");
    AddItem(Put("split/long.wav", ToneWav(seconds, 1)), "WAV");
    const fs::path mp3 = dir / "split/long.mp3";
    std::vector<uint8_t> oneCoder;
    for (bool split : {false, true}) {
        SCOPED_TRACE(split);
        LoadOptions();
        AppOptions.Jobs = 2;
        AppOptions.SplitLong = split;
        SaveOptions();

        main->ToolButton3ConvertClick();

        EXPECT_EQ(Statuses(), (std::vector<std::string>{"Skip", "Success"}));
        EXPECT_EQ(DecodeMp3(mp3).frames(), size_t(seconds * Rate));
        if (split)
            EXPECT_NE(ReadFile(mp3), oneCoder);
        else
            oneCoder = ReadFile(mp3);
    }

    // Held half-way until Stop.
    HoldAt(50);
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteFile(mp3, old);
    bool stoppedMidFile = false;
    onWindow = [&](TBatchWindow& w) {
        WhileRunning(w, [&] {
            const auto rows = RunningRows(w);
            if (rows.empty() || rows[0].second == 0) return false;
            stoppedMidFile = rows[0].second < 100;
            w.ButtonStop->click();
            return true;
        });
    };

    main->ToolButton3ConvertClick();

    EXPECT_TRUE(stoppedMidFile);
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Skip", ""}));
    EXPECT_EQ(FilesIn(dir / "split"),
              (std::vector<std::string>{"long.mp3", "long.wav", "tune.mp3"}));
    EXPECT_EQ(ReadFile(mp3), old);
    ExpectIdleAfterRun();
}

} // namespace
