// What the main list tells about its files: their count and playing time in the status bar, a CUE
// sheet's tracks and time, the Output column after a run and the way to the output folder, and the
// Add dialog opening where the last files were chosen.
#include "core/io/IniFile.h"
#include "gui/common/TraySeams.h"
#include "gui/dialogs/BatchWindow.h"
#include "gui/dialogs/ConvertDialog.h"
#include "gui/dialogs/RunReportWindow.h"
#include "support/MainWindowFixture.h"
#include "support/RunLatch.h"
#include "support/SoundFiles.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

// Takes the folders the desktop would be asked to open.
class FolderRecorder : public QObject {
    Q_OBJECT
public:
    FolderRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~FolderRecorder() override { Leave(); }
    // From now on the desktop has nothing to open a folder with (offscreen opens nothing).
    void Leave() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<std::string> opened;
public slots:
    void Open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }
};

// A second of sound to convert: 16-bit mono at 8 kHz.
std::vector<uint8_t> Wav(double seconds) {
    return CanonicalWav(1, 8000, 16, std::vector<uint8_t>(size_t(seconds * 16000)));
}
// A WAV only listed, never converted: 100 bytes a second, so even an hour is a small file.
std::vector<uint8_t> ListedWav(double seconds) {
    return CanonicalWav(1, 100, 8, std::vector<uint8_t>(size_t(seconds * 100), 0x80));
}

// Calls `f` every few milliseconds while the window runs, until it returns true. What it waits
// for is a state the run holds (an item waiting at a latch), never a moment that passes.
void WhileRunning(TBatchWindow& w, std::function<bool()> f) {
    auto* poll = new QTimer(&w);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, f] {
        if (f()) poll->stop();
    });
    poll->start(2);
}

class ListInfoTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        SetModalFormDriver([this](QDialog* form) { return Drive(form); });
    }
    void TearDown() override {
        SetRunItemEncoder({});
        SetOpenFilesAnswer({});
        SetTrayBalloonRecorder({});
        MainWindowFixture::TearDown();
    }

    QTreeWidget* List() const { return Child<QTreeWidget>(*window, "MainListView"); }
    std::string Summary() const {
        const QLabel* label = Child<QLabel>(*window, "ListSummaryText");
        return label->isVisibleTo(window.get()) ? label->text().toStdString() : std::string();
    }
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
        fs::create_directories((dir / name).parent_path());
        WriteFile(dir / name, bytes);
        return (dir / name).string();
    }
    void Add(const std::string& path) const {
        window->AddFileToList(QString::fromStdString(path), List());
    }
    std::string Cell(int row, int column) const {
        return List()->topLevelItem(row)->text(column).toStdString();
    }

    // The convert dialog takes WAV to MP3 beside the sources; the batch window runs in its own
    // loop and closes itself; a summary of skipped files is only looked at.
    std::function<void(TBatchWindow&)> onWindow;

private:
    bool Drive(QDialog* form) {
        if (auto* c = qobject_cast<TConvertDialog*>(form)) {
            c->mxFlatComboBoxAction->setCurrentIndex(0);
            c->mxFlatButtonOK->click();
            return true;
        }
        if (qobject_cast<TRunSummaryWindow*>(form)) return true;
        auto* w = qobject_cast<TBatchWindow*>(form);
        if (!w) {
            ADD_FAILURE() << "unexpected form " << form->objectName().toStdString();
            return true;
        }
        if (onWindow) onWindow(*w);
        return false;
    }
};

TEST_F(ListInfoTest, StatusBarCountsTheFilesAndTheirPlayingTime) {
    Start();
    EXPECT_EQ(Summary(), "") << "an empty list says so on itself";
    Add(Put("a/long.wav", ListedWav(61)));
    Add(Put("a/short.wav", ListedWav(2.4)));
    Add(Put("a/song.flac", SoundFileBytes(FlacShape(1, 8000, 0.5))));
    EXPECT_EQ(Summary(), "3 files, 1:04");
    // A refused file and one already listed change nothing.
    RecordMessageBoxes boxes;
    Add(Put("a/notes.txt", std::vector<uint8_t>(300, 'x')));
    Add((dir / "a/long.wav").string());
    EXPECT_EQ(Summary(), "3 files, 1:04");

    List()->topLevelItem(0)->setSelected(true);
    window->RemoveSelected1Click();
    EXPECT_EQ(Summary(), "2 files, 0:03");
    window->RemoveAll1Click();
    EXPECT_EQ(Summary(), "");

    // A folder's files are identified off the window's thread and keep their lengths.
    Put("tree/one.wav", ListedWav(30));
    Put("tree/sub/two.wav", ListedWav(3600));
    window->HandleAppMessage({QString::fromStdString((dir / "tree").string())});
    QTRY_VERIFY(!window->AddingFolders());
    EXPECT_EQ(Summary(), "2 files, 1:00:30");
}

TEST_F(ListInfoTest, ACueRowShowsItsTracksAndPlayingTimeInPlaceOfItsBytes) {
    Put("album/album.wav", ListedWav(10));
    const std::string tracks = "TRACK 01 AUDIO\n  INDEX 01 00:00:00\nTRACK 02 AUDIO\n"
                               "  INDEX 01 00:04:00\nTRACK 03 AUDIO\n  INDEX 01 00:07:00\n";
    WriteText(dir / "album/album.cue", "FILE \"album.wav\" WAVE\n" + tracks);
    // Audio before the first track is no track of the sheet.
    WriteText(dir / "album/hidden.cue", "FILE \"album.wav\" WAVE\nTRACK 01 AUDIO\n"
                                        "  INDEX 01 00:03:00\n");
    WriteText(dir / "album/lost.cue", "FILE \"gone.wav\" WAVE\n" + tracks);
    Start();
    for (const char* sheet : {"album.cue", "hidden.cue", "lost.cue"})
        Add((dir / "album" / sheet).string());

    const struct {
        const char* type;
        const char* size;
        const char* tip;
    } rows[] = {{"CUE (3)", "0:10", "3 tracks, 0:10"},
                {"CUE (1)", "0:07", "1 tracks, 0:07"},
                {"CUE (3)", "--:--", "3 tracks, --:--"}};
    ASSERT_EQ(List()->topLevelItemCount(), 3);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Cell(row, 1), rows[row].type);
        EXPECT_EQ(Cell(row, 2), rows[row].size);
        EXPECT_EQ(List()->topLevelItem(row)->toolTip(2).toStdString(), rows[row].tip);
    }
    EXPECT_EQ(Summary(), "3 files, 0:17");
}

TEST_F(ListInfoTest, TheAddDialogOpensWhereTheLastFilesWereChosen) {
    const std::string first = Put("music/one/a.wav", ListedWav(1));
    const std::string second = Put("music/two/b.wav", ListedWav(1));
    std::vector<std::string> openedAt;
    QStringList answer;
    SetOpenFilesAnswer([&](const OpenFilesRequest& r) {
        openedAt.push_back(r.Folder.toStdString());
        return answer;
    });
    Start();
    answer = {QString::fromStdString(first)};
    window->Addfile1Click();
    answer = {}; // cancelled: the folder stays
    window->Addfile1Click();
    answer = {QString::fromStdString(second)};
    window->Addfile1Click();
    // Remembered from one start to the next.
    window.reset();
    Start();
    answer = {};
    window->Addfile1Click();
    EXPECT_EQ(openedAt, (std::vector<std::string>{"", (dir / "music/one").string(),
                                                  (dir / "music/one").string(),
                                                  (dir / "music/two").string()}));
}

// The Output column waits in the header's menu; shown, it names each converted row's MP3 once
// the file is written, and the choice of columns outlives the window.
TEST_F(ListInfoTest, TheOutputColumnIsHiddenUntilTheHeaderMenuShowsIt) {
    Start();
    QHeaderView* header = List()->header();
    ASSERT_EQ(List()->columnCount(), 5);
    EXPECT_EQ(List()->headerItem()->text(4), "Output");
    EXPECT_TRUE(header->isSectionHidden(4));
    auto* menu = Child<QMenu>(*window, "HeaderMenu");
    std::vector<std::pair<std::string, bool>> items;
    for (const QAction* a : menu->actions())
        items.emplace_back(a->text().toStdString(), a->isChecked());
    EXPECT_EQ(items, (std::vector<std::pair<std::string, bool>>{{"FileName", true},
                                                                {"Type", true},
                                                                {"Size", true},
                                                                {"Status", true},
                                                                {"Output", false}}));
    EXPECT_FALSE(Child<QAction>(*window, "ShowColumn0")->isEnabled()) << "a row is its file";

    Child<QAction>(*window, "ShowColumn4")->trigger();
    Child<QAction>(*window, "ShowColumn1")->trigger();
    EXPECT_FALSE(header->isSectionHidden(4));
    EXPECT_TRUE(header->isSectionHidden(1));
    window.reset();
    Start();
    header = List()->header();
    EXPECT_FALSE(header->isSectionHidden(4));
    EXPECT_TRUE(header->isSectionHidden(1));
    EXPECT_TRUE(Child<QAction>(*window, "ShowColumn4")->isChecked());
    EXPECT_FALSE(Child<QAction>(*window, "ShowColumn1")->isChecked());

    const std::string wav = Put("in/song.wav", Wav(1));
    const std::string mp3 = Put("in/old.mp3", std::vector<uint8_t>(900, 0xFF));
    Add(wav);
    new QTreeWidgetItem(List(), {QString::fromStdString(mp3), "MP3", "", ""});
    RunLatch latch(50);
    SetRunItemEncoder(latch.Encoder());
    std::vector<std::string> whileHeld;
    onWindow = [&](TBatchWindow& w) {
        // Held halfway, the item has written nothing yet: its row names no file.
        WhileRunning(w, [&] {
            if (latch.Held().empty()) return false;
            whileHeld = {Cell(0, 4), Cell(1, 4)};
            latch.Release();
            return true;
        });
    };
    window->ToolButton3ConvertClick();
    EXPECT_EQ(whileHeld, (std::vector<std::string>{"", ""}));
    EXPECT_EQ(Cell(0, 3), "Success");
    EXPECT_EQ(Cell(0, 4), (dir / "in/song.mp3").string());
    EXPECT_EQ(Cell(1, 4), "") << "a skipped row wrote nothing";
}

TEST_F(ListInfoTest, TheEndOfARunOpensTheOutputFolderFromTheStatusBarAndTheTrayNotice) {
    SetTrayAvailableOverride(true);
    Start();
    SetTrayAvailableOverride(std::nullopt);
    std::vector<TrayBalloon> balloons;
    SetTrayBalloonRecorder([&](const TrayBalloon& b) { balloons.push_back(b); });
    FolderRecorder desktop;
    auto* button = Child<QToolButton>(*window, "OpenOutputFolder");
    auto* tray = Child<QSystemTrayIcon>(*window, "CoolTrayIcon");
    EXPECT_FALSE(button->isVisibleTo(window.get()));

    Add(Put("one/a.wav", Wav(1)));
    Add(Put("one/b.wav", Wav(1)));
    window->ToolButton3ConvertClick();
    const std::string folder = (dir / "one").string();
    EXPECT_EQ(Child<QLabel>(*window, "StatusText")->text().toStdString(),
              "2 files converted in " + folder);
    ASSERT_TRUE(button->isVisibleTo(window.get()));
    EXPECT_EQ(button->text(), "Open Output Folder");
    button->click();
    ASSERT_EQ(balloons.size(), 1u);
    emit tray->messageClicked();
    EXPECT_EQ(desktop.opened, (std::vector<std::string>{folder, folder}));

    // Where the desktop cannot open a folder, the user is told which one.
    desktop.Leave();
    RecordMessageBoxes boxes;
    button->click();
    ASSERT_EQ(boxes.Texts(MessageKind::Warning).size(), 1u);
    EXPECT_NE(boxes.Texts(MessageKind::Warning)[0].indexOf(QString::fromStdString(folder)), -1);
    // A folder wants a file manager; the web browser the help's addresses want would not do.
    EXPECT_NE(boxes.Texts(MessageKind::Warning)[0].indexOf(QStringLiteral("file manager")), -1);

    // A hint in the status bar takes the words about the folder, and the button goes with them.
    window->StatusMessageShow(0);
    EXPECT_FALSE(button->isVisibleTo(window.get()));

    // Files beside sources in two folders have no one folder to open; a notice about anything
    // else opens nothing either.
    FolderRecorder again;
    window->RemoveAll1Click();
    Add(Put("two/c.wav", Wav(1)));
    Add(Put("three/d.wav", Wav(1)));
    window->ToolButton3ConvertClick();
    EXPECT_EQ(Child<QLabel>(*window, "StatusText")->text().toStdString(),
              "2 files converted, each beside its source");
    EXPECT_FALSE(button->isVisibleTo(window.get()));
    emit tray->messageClicked();
    EXPECT_TRUE(again.opened.empty());
}

} // namespace

#include "listinfo_test.moc"
