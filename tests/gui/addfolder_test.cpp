// Adding folders to the file list: Add Folder from the menus and folders dropped on the list walk
// the tree off the user-interface thread, list exactly its audio files in natural order, skip
// the rest and the files already listed without a box, and say so in one message at the end.
#include "core/settings/Options.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/dialogs/ConvertDialog.h"
#include "gui/dialogs/RunReportWindow.h"
#include "gui/mainwindow/FolderAdd.h"
#include "gui/mainwindow/MainWindow.h"
#include "support/Child.h"
#include "support/FolderTree.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

using tsln::test::Child;

QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// Every file below `folder`, relative to it, sorted.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) names.push_back(e.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

class AddFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedAppDir_ = AppDir;
        AppDir = (dir / "app").string();
        fs::create_directories(AppDir);
        qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
        ResetConvertStruct();
        w = std::make_unique<TMainWindow>();
        SetModalFormDriver([](QDialog*) { return true; });
    }
    void TearDown() override {
        SetFolderAnswer({});
        SetFolderWalkHook({});
        SetFolderProgressDelay(400);
        SetModalFormDriver({});
        w.reset();
        AppDir = savedAppDir_;
    }

    QTreeWidget* List() const { return Child<QTreeWidget>(*w, "MainListView"); }
    QStringList Column(int c, int role = Qt::DisplayRole) const {
        QStringList texts;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            texts << List()->topLevelItem(i)->data(c, role).toString();
        return texts;
    }
    QStringList Expected(const FolderTree& tree) const {
        QStringList paths;
        for (const std::string& name : tree.accepted)
            paths << Q(tree.root / name);
        return paths;
    }
    bool Finished() const {
        return QTest::qWaitFor([this] { return !w->AddingFolders(); }, 20000);
    }
    void Drop(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(List()->viewport(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(List()->viewport(), &drop);
        ASSERT_TRUE(drop.isAccepted());
        QCoreApplication::sendPostedEvents();
    }

    TempDir dir;
    RecordMessageBoxes boxes;
    std::unique_ptr<TMainWindow> w;

private:
    std::string savedAppDir_;
};

TEST_F(AddFolderTest, MenuItemsOpenTheFolderBrowserAndListTheAudioFilesInNaturalOrder) {
    const FolderTree tree = MakeFolderTree(dir / "Archive", 1000);
    for (QAction* item : {Child<QAction>(*w, "AddFolder1"), Child<QAction>(*w, "AddFolder2")}) {
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), "Add Folder...");
    }
    EXPECT_TRUE(Child<QMenu>(*w, "File1")->actions().contains(Child<QAction>(*w, "AddFolder1")));
    EXPECT_TRUE(
        Child<QMenu>(*w, "PopupMenu")->actions().contains(Child<QAction>(*w, "AddFolder2")));
    EXPECT_EQ(Child<QAction>(*w, "AddFolder1")->shortcut(),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));

    // Cancelling the browser changes nothing and says nothing.
    QStringList titles;
    SetFolderAnswer([&](const QString& title) {
        titles << title;
        return QString();
    });
    Child<QAction>(*w, "AddFolder2")->trigger();
    EXPECT_FALSE(w->AddingFolders());
    EXPECT_EQ(List()->topLevelItemCount(), 0);

    SetFolderAnswer([&](const QString& title) {
        titles << title;
        return Q(tree.root);
    });
    Child<QAction>(*w, "AddFolder1")->trigger();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(titles, QStringList({"Select Folder", "Select Folder"}));
    EXPECT_EQ(Column(0), Expected(tree));
    EXPECT_EQ(Column(1).first(), "MP3");
    EXPECT_EQ(Column(1).last(), "WAV");
    EXPECT_EQ(Column(2).last(), "60 bytes");
    EXPECT_EQ(Column(0, AddedFromRole), QStringList(int(tree.accepted.size()), Q(tree.root)));
    // What was skipped is named, so the user can see whether it mattered.
    EXPECT_EQ(boxes.Texts(MessageKind::Information),
              std::vector<QString>{"Files added: 1007. Files skipped: 2 (not audio, or already "
                                   "in the list).\n" +
                                   Q(tree.root / "cover.jpg") + ": not a supported audio file\n" +
                                   Q(tree.root / "notes.wav") + ": not a supported audio file"});
    EXPECT_EQ(boxes.Messages().size(), 1u);
}

TEST_F(AddFolderTest, DroppedFolderSkipsListedFilesSilentlyAndKeepsTheDropOrder) {
    const FolderTree tree = MakeFolderTree(dir / "Archive", 20);
    WriteSmallWav(dir / "loose.wav");
    WriteText(dir / "loose.txt", "text");
    w->AddFileToList(Q(tree.root / "Track 2.wav"), List());

    Drop({Q(dir / "loose.wav"), Q(tree.root), Q(dir / "loose.txt")});
    ASSERT_TRUE(Finished());

    QStringList expected = {Q(tree.root / "Track 2.wav"), Q(dir / "loose.wav")};
    for (const QString& p : Expected(tree))
        if (p != expected.first()) expected << p;
    EXPECT_EQ(Column(0), expected);
    // A file dropped by itself goes to the output folder itself, not into a structure.
    EXPECT_EQ(Column(0, AddedFromRole)[1], "");
    EXPECT_EQ(Column(0, AddedFromRole)[2], Q(tree.root));
    EXPECT_EQ(boxes.Texts(MessageKind::Information),
              std::vector<QString>{"Files added: 27. Files skipped: 4 (not audio, or already "
                                   "in the list).\n" +
                                   Q(tree.root / "cover.jpg") + ": not a supported audio file\n" +
                                   Q(tree.root / "notes.wav") + ": not a supported audio file\n" +
                                   Q(dir / "loose.txt") + ": not a supported audio file\n" +
                                   Q(tree.root / "Track 2.wav") + ": already in the list"});
    EXPECT_EQ(boxes.Messages().size(), 1u);
}

// Everything found went in: the list shows it, and no box has to be closed. When something was
// skipped, the first few are named and the rest counted.
TEST_F(AddFolderTest, CountShowsOnlyWhenSomethingWasSkippedWithTheNames) {
    fs::create_directories(dir / "clean");
    for (int i = 0; i < 3; ++i)
        WriteSmallWav(dir / "clean" / ("take " + std::to_string(i) + ".wav"));
    Drop({Q(dir / "clean")});
    ASSERT_TRUE(Finished());
    EXPECT_EQ(List()->topLevelItemCount(), 3);
    EXPECT_TRUE(boxes.Messages().empty());

    fs::create_directories(dir / "junk");
    for (int i = 0; i < 12; ++i)
        WriteText(dir / "junk" / ("note " + std::to_string(i) + ".txt"), "text");
    Drop({Q(dir / "junk")});
    ASSERT_TRUE(Finished());
    const auto texts = boxes.Texts(MessageKind::Information);
    ASSERT_EQ(texts.size(), 1u);
    const QStringList lines = texts[0].split('\n');
    ASSERT_EQ(lines.size(), 12) << texts[0].toStdString(); // the count, ten names, the rest
    EXPECT_TRUE(lines[0].startsWith("Files added: 0. Files skipped: 12"));
    EXPECT_EQ(lines[1], Q(dir / "junk" / "note 0.txt") + ": not a supported audio file");
    EXPECT_EQ(lines[11], "and 2 more");
}

TEST_F(AddFolderTest, CancelDuringTheWalkAddsNothing) {
    const FolderTree tree = MakeFolderTree(dir / "Archive", 50);
    SetFolderProgressDelay(0);
    std::atomic<int> looked{0};
    std::atomic<bool> release{false};
    // The walk waits at its tenth file until the test has pressed Cancel.
    SetFolderWalkHook([&] {
        if (++looked == 10)
            while (!release)
                QThread::msleep(1);
    });
    SetFolderAnswer([&](const QString&) { return Q(tree.root); });
    w->AddFolder1Click();

    TAddFolderDialog* progress = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        progress = w->findChild<TAddFolderDialog*>();
        return progress && progress->isVisible() && looked >= 10;
    }));
    EXPECT_EQ(progress->windowTitle(), "Add Folder");
    EXPECT_TRUE(progress->AddFolderLabel->text().startsWith("Looking for audio files: "));
    progress->AddFolderCancel->click();
    release = true;
    ASSERT_TRUE(Finished());
    EXPECT_EQ(looked, 10);
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->findChild<TAddFolderDialog*>(); }));
}

// A folder added with Add Folder and converted with "Keep folder structure" comes out as the same
// tree as tessaline-cli -r --keep-structure makes ("Disc 2/a.wav" and "Disc 10/a.wav" would clash
// in one flat folder); converted again with "Skip the file", every WAV item is skipped and its
// Status says why.
TEST_F(AddFolderTest, ConvertingKeepsTheFolderStructureAsTheCommandLineDoes) {
    const FolderTree tree = MakeFolderTree(dir / "Archive", 2);
    WriteSmallWav(dir / "loose.wav");
    Drop({Q(dir / "loose.wav"), Q(tree.root)});
    ASSERT_TRUE(Finished());
    const fs::path guiOut = dir / "gui", cliOut = dir / "cli";
    LoadOptions(); // the defaults, as the CLI reads them from an empty settings file
    SaveOptionsTo(dir / "cli.ini", AppOptions);
    SetModalFormDriver([&](QDialog* form) {
        // The summary of a run that skipped files is read and closed at once.
        if (qobject_cast<TRunSummaryWindow*>(form)) return true;
        auto* convert = qobject_cast<TConvertDialog*>(form);
        if (!convert) return false; // the conversion windows run and close on their own
        convert->mxFlatRadioButton2->click();
        convert->mxFlatEditOutPath->setText(Q(guiOut));
        convert->mxFlatCheckBoxKeepStructure->setChecked(true);
        convert->mxFlatButtonOK->click();
        return true;
    });
    w->WAVtoMP31Click();

    const ProgramResult cli =
        RunProgram(CliPath(), {"convert", "--settings", (dir / "cli.ini").string(), "-r",
                               "--keep-structure", "--out-dir", cliOut.string(),
                               (dir / "loose.wav").string(), tree.root.string()});
    EXPECT_EQ(cli.exitCode, 0) << cli.err;
    const std::vector<std::string> expected = {
        "Disc 10/a.mp3", "Disc 2/Bonus/b.mp3", "Disc 2/a.mp3",    "Track 10.mp3", "Track 2.mp3",
        "loose.mp3",     "many/take 0.mp3",    "many/take 1.mp3", "track 1.mp3"};
    EXPECT_EQ(FilesIn(guiOut), expected);
    EXPECT_EQ(FilesIn(cliOut), expected);
    EXPECT_TRUE(boxes.Texts(MessageKind::Error).empty());

    AppOptions.Existing = TExistingRule::Skip;
    const auto written = fs::last_write_time(guiOut / "Disc 2/a.mp3");
    w->WAVtoMP31Click();
    AppOptions.Existing = TExistingRule::Replace;
    const QTreeWidgetItem* loose = List()->topLevelItem(0);
    EXPECT_EQ(loose->text(3), "Skip");
    EXPECT_EQ(loose->toolTip(3), "The MP3 file exists: " + Q(guiOut / "loose.mp3"));
    // The reason follows a change of language as the Status does.
    fs::copy(fs::path(std::getenv("TSLN_SOURCE_DIR")) / "data" / "language",
             fs::path(AppDir) / "language");
    const std::string savedLanguage = CurrentLanguage;
    // The files came after the Language menu was built: the items a user would click are made
    // here, owned by the window as the menu's are.
    w->LanguageItemClick(new QAction(QStringLiteral("German"), w.get()));
    EXPECT_EQ(loose->text(3), "Übersprungen");
    EXPECT_EQ(loose->toolTip(3), "Die MP3-Datei existiert: " + Q(guiOut / "loose.mp3"));
    w->LanguageItemClick(new QAction(QStringLiteral("English"), w.get()));
    CurrentLanguage = savedLanguage;
    EXPECT_EQ(loose->toolTip(3), "The MP3 file exists: " + Q(guiOut / "loose.mp3"));
    EXPECT_EQ(Column(3).count("Skip"), List()->topLevelItemCount());
    EXPECT_EQ(fs::last_write_time(guiOut / "Disc 2/a.mp3"), written);
    EXPECT_EQ(FilesIn(guiOut), expected);
}

} // namespace
