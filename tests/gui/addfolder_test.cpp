// Adding folders to the file list: Add Folder from the menus and folders dropped on the list walk
// the tree off the user-interface thread, list exactly its audio files in natural order, skip
// the rest and the files already listed without a box, and say so in one message at the end.
#include "core/settings/Unit_Util.h"
#include "gui/app/Seams.h"
#include "gui/app/main.h"
#include "gui/filelist/FolderAdd.h"
#include "support/FolderTree.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace tsln::test;

namespace {

QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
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
        w = std::make_unique<TFormMain>();
        w->SetDefaultMessages();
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

    QStringList Column(int c, int role = Qt::DisplayRole) const {
        QStringList texts;
        for (int i = 0; i < w->MainListView->topLevelItemCount(); ++i)
            texts << w->MainListView->topLevelItem(i)->data(c, role).toString();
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
        QCoreApplication::sendEvent(w->MainListView->viewport(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w->MainListView->viewport(), &drop);
        ASSERT_TRUE(drop.isAccepted());
        QCoreApplication::sendPostedEvents();
    }

    TempDir dir;
    RecordMessageBoxes boxes;
    std::unique_ptr<TFormMain> w;

private:
    std::string savedAppDir_;
};

TEST_F(AddFolderTest, MenuItemsOpenTheFolderBrowserAndListTheAudioFilesInNaturalOrder) {
    const FolderTree tree = MakeFolderTree(dir / "Archive", 1000);
    for (QAction* item : {w->AddFolder1, w->AddFolder2}) {
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), "Add Folder...");
    }
    EXPECT_TRUE(w->File1->actions().contains(w->AddFolder1));
    EXPECT_TRUE(w->PopupMenu->actions().contains(w->AddFolder2));
    EXPECT_EQ(w->AddFolder1->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));

    // Cancelling the browser changes nothing and says nothing.
    QStringList titles;
    SetFolderAnswer([&](const QString& title) {
        titles << title;
        return QString();
    });
    w->AddFolder2->trigger();
    EXPECT_FALSE(w->AddingFolders());
    EXPECT_EQ(w->MainListView->topLevelItemCount(), 0);

    SetFolderAnswer([&](const QString& title) {
        titles << title;
        return Q(tree.root);
    });
    w->AddFolder1->trigger();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(titles, QStringList({"Select Folder", "Select Folder"}));
    EXPECT_EQ(Column(0), Expected(tree));
    EXPECT_EQ(Column(1).first(), "MP3");
    EXPECT_EQ(Column(1).last(), "WAV");
    EXPECT_EQ(Column(2).last(), "60Bytes");
    EXPECT_EQ(Column(0, AddedFromRole), QStringList(int(tree.accepted.size()), Q(tree.root)));
    EXPECT_EQ(boxes.Texts(MessageKind::Information),
              std::vector<QString>{"Files added: 1007. Files skipped: 2 (not audio, or already "
                                   "in the list)."});
    EXPECT_EQ(boxes.Messages().size(), 1u);
}

TEST_F(AddFolderTest, DroppedFolderSkipsListedFilesSilentlyAndKeepsTheDropOrder) {
    const FolderTree tree = MakeFolderTree(dir / "Archive", 20);
    WriteSmallWav(dir / "loose.wav");
    WriteText(dir / "loose.txt", "text");
    w->AddFileToList(Q(tree.root / "Track 2.wav"), w->MainListView);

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
                                   "in the list)."});
    EXPECT_EQ(boxes.Messages().size(), 1u);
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

    TFormAddFolder* progress = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        progress = w->findChild<TFormAddFolder*>();
        return progress && progress->isVisible() && looked >= 10;
    }));
    EXPECT_EQ(progress->windowTitle(), "Add Folder");
    EXPECT_TRUE(progress->AddFolderLabel->text().startsWith("Looking for audio files: "));
    progress->AddFolderCancel->click();
    release = true;
    ASSERT_TRUE(Finished());
    EXPECT_EQ(looked, 10);
    EXPECT_EQ(w->MainListView->topLevelItemCount(), 0);
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->findChild<TFormAddFolder*>(); }));
}

} // namespace
