// The main window's file list: adding through the open dialog and by drops, identification by
// content, duplicates by file identity, removing, and the remove picture.
#include "core/identify/Identify.h"
#include "core/io/FileSize.h"
#include "core/settings/Options.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/common/UiTexts.h"
#include "gui/mainwindow/MainWindow.h"
#include "support/Child.h"
#include "support/MpegFiles.h"
#include "support/SoundFiles.h"
#include "support/TestFiles.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using tsln::test::CanonicalWav;
using tsln::test::Child;
using tsln::test::MpegFrame;
using tsln::test::MpegFrames;
using tsln::test::TempDir;
using tsln::test::WriteFile;
using tsln::test::WriteText;

namespace {

QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// A 16-bit stereo WAV of exactly `bytes` bytes (44-byte header).
std::vector<uint8_t> StereoWav(size_t bytes) {
    return CanonicalWav(2, 44100, 16, std::vector<uint8_t>(bytes - 44, 0x11));
}

class FileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedAppDir_ = AppDir;
        AppDir = (dir / "app").string();
        fs::create_directories(AppDir);
        fs::create_directories(dir / "in");
        qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
        ResetConvertStruct();
        w = std::make_unique<TMainWindow>();
        SetModalFormDriver([this](QDialog* form) {
            modalForms << QString::fromLatin1(form->metaObject()->className());
            return true;
        });
    }
    void TearDown() override {
        SetOpenFilesAnswer({});
        SetModalFormDriver({});
        w.reset();
        ResetConvertStruct();
        AppDir = savedAppDir_;
    }

    QString Wav(const std::string& name, size_t bytes = 1100) const {
        WriteFile(dir / "in" / name, StereoWav(bytes));
        return Q(dir / "in" / name);
    }
    QString Mp3(const std::string& name) const {
        WriteFile(dir / "in" / name, MpegFrames(MpegFrame{}, 20));
        return Q(dir / "in" / name);
    }
    QString Text(const std::string& name) const {
        WriteText(dir / "in" / name, "not audio\n");
        return Q(dir / "in" / name);
    }

    // The open dialog answers `paths` and keeps what it was asked.
    void Choose(const QStringList& paths) {
        SetOpenFilesAnswer([this, paths](const OpenFilesRequest& r) {
            requests.push_back(r);
            return paths;
        });
    }

    QTreeWidget* List() const { return Child<QTreeWidget>(*w, "MainListView"); }
    QStringList Column(int c) const {
        QStringList texts;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            texts << List()->topLevelItem(i)->text(c);
        return texts;
    }
    int RemovePicture() const {
        return TMainWindow::ToolButtonImage(Child<QToolButton>(*w, "ToolButton2Del"));
    }

    void Drop(const QStringList& paths) {
        const int countBefore = List()->topLevelItemCount();
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        QMimeData mime;
        mime.setUrls(urls);
        // As a drag arrives: entering the list first, then the drop.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(List()->viewport(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(List()->viewport(), &drop);
        EXPECT_TRUE(drop.isAccepted());
        // The drag is released before any file is read.
        EXPECT_EQ(List()->topLevelItemCount(), countBefore);
        QCoreApplication::sendPostedEvents();
    }

    TempDir dir;
    RecordMessageBoxes boxes;
    std::unique_ptr<TMainWindow> w;
    std::vector<OpenFilesRequest> requests;
    QStringList modalForms; // class names, in the order they opened

private:
    std::string savedAppDir_;
};

TEST_F(FileListTest, AddingAWavShowsPathTypeSizeAndEmptyStatus) {
    const QString wav = Wav("song.wav");
    Choose({wav});
    w->Addfile1Click(Child<QToolButton>(*w, "ToolButton1Add"));

    ASSERT_EQ(List()->topLevelItemCount(), 1);
    const QTreeWidgetItem* item = List()->topLevelItem(0);
    EXPECT_EQ(item->text(0), wav);
    EXPECT_EQ(item->text(1), "WAV");
    EXPECT_EQ(item->text(2), "1.07 kB"); // as the locale (C here) writes sizes
    EXPECT_EQ(item->text(3), "");
    EXPECT_FALSE(item->isSelected());
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_EQ(RemovePicture(), 7);

    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Title, "Open");
    EXPECT_EQ(requests[0].NameFilters.first().left(21), "All Supported types (");
    EXPECT_EQ(requests[0].NameFilters.last(), "All Files(*.*) (*)");
    EXPECT_TRUE(requests[0].ReadOnlyTicked);
    EXPECT_TRUE(modalForms.isEmpty());
}

// The filter's patterns: "Name (*.a *.b)" -> {"*.a", "*.b"}.
QStringList FilterPatterns(const QString& filter) {
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    return filter.mid(open + 1, filter.size() - open - 2).split(QLatin1Char(' '));
}

TEST_F(FileListTest, AllSupportedTypesOffersEveryFileTheListAccepts) {
    const QStringList accepted = {Wav("a.wav"), Mp3("b.mp3")};
    Choose(accepted);
    w->Addfile1Click();
    ASSERT_EQ(Column(1), QStringList({"WAV", "MP3"}));
    ASSERT_EQ(requests.size(), 1u);
    const QStringList filters = requests[0].NameFilters;
    const QStringList all = FilterPatterns(filters.first());
    // Every accepted file shows under the first filter the dialog offers.
    for (const QString& path : accepted)
        EXPECT_TRUE(QDir::match(all, QFileInfo(path).fileName())) << path.toStdString();
    // The first filter is the union of the types, and each type has its own filter too.
    QStringList union_;
    for (const TSourceType& type : SupportedSourceTypes()) {
        QStringList own;
        for (const char* p : type.Patterns)
            own << QString::fromLatin1(p);
        union_ << own;
        EXPECT_TRUE(filters.contains(QString::fromLatin1(type.Name) + " (" + own.join(' ') + ")"))
            << type.Name;
    }
    EXPECT_EQ(all, union_);
}

TEST_F(FileListTest, UnsupportedChoicesAreWarnedAboutAndTheRestAddedInOrder) {
    WriteFile(dir / "in" / "empty.wav", {});
    const QStringList chosen = {Wav("a.wav"), Text("notes.wav"), Mp3("b.mp3"),
                                Q(dir / "in" / "empty.wav"), Wav("c.wave", 2048)};
    Choose(chosen);
    w->Addfile1Click();

    EXPECT_EQ(Column(0), QStringList({chosen[0], chosen[2], chosen[4]}));
    EXPECT_EQ(Column(1), QStringList({"WAV", "MP3", "WAV"}));
    EXPECT_EQ(Column(2), QStringList({"1.07 kB", "8.14 kB", "2.00 kB"}));
    // One message for the whole choice, naming each file and why.
    EXPECT_EQ(boxes.Texts(MessageKind::Warning),
              std::vector<QString>({"These files were not added:\n" + chosen[1] +
                                    ": not a supported audio file\n" + chosen[3] +
                                    ": not a supported audio file"}));
}

TEST_F(FileListTest, ManyRefusedFilesAreNamedInOneMessage) {
    const QString listed = Wav("listed.wav");
    Choose({listed});
    w->Addfile1Click();
    struct Case {
        int unsupported;
        bool alsoListed;
        int named; // files named in the message
        int more;  // the "and N more", 0 for none
    } cases[] = {{1, false, 1, 0}, {1, true, 2, 0}, {5, false, 5, 0}, {7, true, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.unsupported) + (c.alsoListed ? " + listed" : ""));
        QStringList chosen;
        for (int i = 0; i < c.unsupported; ++i)
            chosen << Text("junk" + std::to_string(i) + ".wav");
        if (c.alsoListed) chosen << listed;
        RecordMessageBoxes local;
        Choose(chosen);
        w->Addfile1Click();
        ASSERT_EQ(local.Texts(MessageKind::Warning).size(), 1u);
        const QString text = local.Texts(MessageKind::Warning)[0];
        if (c.named == 1) {
            // One file alone gets the one-file message, without a count of others.
            EXPECT_EQ(text, "Unsupported file format :" + chosen[0]);
            continue;
        }
        EXPECT_EQ(text.count(QStringLiteral(": not a supported audio file")) +
                      text.count(QStringLiteral(": already in the list")),
                  c.named)
            << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("and %1 more").arg(c.more)), c.more > 0);
    }
    // Dropping files that are listed already: one message too.
    RecordMessageBoxes local;
    Drop({listed, listed, listed});
    ASSERT_EQ(local.Texts(MessageKind::Warning).size(), 1u);
    EXPECT_EQ(local.Texts(MessageKind::Warning)[0].count(QStringLiteral(": already in the list")),
              3);
}

// The empty list says how to begin, and only while it is empty.
TEST_F(FileListTest, EmptyListShowsAHintUntilSomethingIsInIt) {
    w->show();
    auto* hint = Child<QLabel>(*w, "EmptyListHint");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), "Drop audio files or folders here, or press Add");
    Choose({Wav("a.wav")});
    w->Addfile1Click();
    EXPECT_FALSE(hint->isVisible());
    Child<QAction>(*w, "RemoveAll1")->trigger();
    EXPECT_TRUE(hint->isVisible());
    // Drops still reach the list through it.
    Drop({Wav("b.wav")});
    EXPECT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_FALSE(hint->isVisible());
}

// A WAV of six channels is no supported file, and the refusal says the channels are why.
TEST_F(FileListTest, RefusalOfAWavWithTooManyChannelsNamesTheChannels) {
    WriteFile(dir / "in" / "surround.wav", CanonicalWav(6, 48000, 16, std::vector<uint8_t>(120)));
    const QString surround = Q(dir / "in" / "surround.wav");
    Choose({surround});
    w->Addfile1Click();
    Choose({surround, Text("notes.wav")});
    w->Addfile1Click();
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_EQ(boxes.Texts(MessageKind::Warning),
              std::vector<QString>(
                  {"Unsupported file format :" + surround +
                       "\nThe file has 6 channels; only mono and stereo files can be converted.",
                   "These files were not added:\n" + surround +
                       ": 6 channels (only mono and stereo can be converted)\n" +
                       Q(dir / "in" / "notes.wav") + ": not a supported audio file"}));
}

// A click on a header sorts by that column, a second one turns the order round; names go in
// the order a person counts, sizes by value (not as texts).
TEST_F(FileListTest, HeaderClickSortsNamesNaturallyAndSizesByValue) {
    const QStringList chosen = {Wav("Track 10.wav", 1100), Wav("track 9.wav", 300000),
                                Wav("Track 2.wav", 20000), Mp3("Track 1.mp3")};
    Choose(chosen);
    w->Addfile1Click();
    QHeaderView* header = List()->header();
    EXPECT_FALSE(header->isSortIndicatorShown()) << "the list starts in the order of adding";
    EXPECT_EQ(Column(0), chosen);

    const QString t1 = chosen[3], t2 = chosen[2], t9 = chosen[1], t10 = chosen[0];
    struct Case {
        int column;
        Qt::SortOrder direction;
        QStringList order;
    } cases[] = {
        {0, Qt::AscendingOrder, {t1, t2, t9, t10}},
        {0, Qt::DescendingOrder, {t10, t9, t2, t1}}, // the same header again
        {2, Qt::AscendingOrder, {t10, t1, t2, t9}},  // by bytes: 1100, 8336, 20000, 300000
        {2, Qt::DescendingOrder, {t9, t2, t1, t10}},
    };
    w->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // A real click: the header turns its own arrow too, which must not undo the second one.
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(c.column) + header->sectionSize(c.column) / 2,
                   header->height() / 2));
        EXPECT_EQ(Column(0), c.order);
        EXPECT_EQ(header->sortIndicatorSection(), c.column);
        EXPECT_EQ(header->sortIndicatorOrder(), c.direction);
    }
    // A file added later goes to the end: the list sorts when asked, not on its own.
    const QString late = Wav("Track 0.wav");
    w->AddFileToList(late, List());
    EXPECT_EQ(Column(0).last(), late);
}

// FLAC, AIFF, Ogg Vorbis and Opus files enter the list by content, from the dialog and by drops,
// with their own Type and their size as for every file.
TEST_F(FileListTest, OtherAudioFormatsEnterWithTheirType) {
    using namespace tsln::test;
    const struct {
        const char* name;
        SoundShape shape;
        const char* type;
    } files[] = {
        {"a.flac", FlacShape(), "FLAC"},           {"b.aiff", AiffShape(), "AIFF"},
        {"c.ogg", VorbisShape(), "OGG"},           {"d.opus", OpusShape(), "OPUS"},
        {"e-flac-named.wav", FlacShape(), "FLAC"}, // the name does not decide
    };
    QStringList chosen, dropped, types, sizes;
    for (const auto& f : files) {
        const auto bytes = SoundFileBytes(f.shape);
        for (const char* folder : {"chosen", "dropped"}) {
            fs::create_directories(dir / "in" / folder);
            WriteFile(dir / "in" / folder / f.name, bytes);
            (std::string(folder) == "chosen" ? chosen : dropped) << Q(dir / "in" / folder / f.name);
        }
        types << f.type;
        sizes << SizeText(bytes.size());
    }
    Choose(chosen);
    w->Addfile1Click(Child<QToolButton>(*w, "ToolButton1Add"));
    Drop(dropped);
    EXPECT_TRUE(boxes.Messages().empty());
    EXPECT_EQ(Column(0), chosen + dropped);
    EXPECT_EQ(Column(1), types + types);
    EXPECT_EQ(Column(2), sizes + sizes);
}

// The type each check returns, including the "Error" text of a file that cannot be read (never
// shown in the list, since such a file is not added).
TEST_F(FileListTest, IdentificationReturnsTheType) {
    const QString wav = Wav("a.wav");
    const QString mp3 = Mp3("b.mp3");
    const QString missing = Q(dir / "in" / "missing.wav");
    struct Case {
        TIdentifyResult (TMainWindow::*check)(const QString&);
        QString path;
        bool accepted;
        const char* typeText;
    } cases[] = {
        {&TMainWindow::IdentifyFile, wav, true, "WAV"},
        {&TMainWindow::IdentifyFile, mp3, true, "MP3"},
        {&TMainWindow::IdentifyFile, missing, false, "Error"},
        {&TMainWindow::TestWAVFile, wav, true, "WAV"},
        {&TMainWindow::TestWAVFile, mp3, false, ""},
        {&TMainWindow::TestWAVFile, missing, false, "Error"},
        {&TMainWindow::TestMPEGFile, mp3, true, "MP3"},
        {&TMainWindow::TestMPEGFile, wav, false, ""},
        {&TMainWindow::TestMPEGFile, missing, false, "Error"},
    };
    for (const Case& c : cases) {
        const TIdentifyResult type = (w.get()->*c.check)(c.path);
        EXPECT_EQ(type.Supported(), c.accepted) << c.path.toStdString();
        EXPECT_EQ(type.TypeText(w->Messages()[2].toStdString()), c.typeText)
            << c.path.toStdString();
    }
}

// Another spelling of a listed file's path is the same file; another name that differs only in
// letter case is another file on this (case-sensitive) file system.
TEST_F(FileListTest, DuplicatesAreTheSameFileHoweverSpelled) {
    const QString song = Wav("Song.wav");
    fs::create_directories(dir / "in" / "sub");
    fs::create_symlink(dir / "in" / "Song.wav", dir / "in" / "link.wav");
    fs::create_directory_symlink(dir / "in", dir / "alias");
    fs::create_hard_link(dir / "in" / "Song.wav", dir / "in" / "hard.wav");
    w->AddFileToList(song, List());

    struct Case {
        QString path;
        bool duplicate;
    } cases[] = {
        {song, true},
        {Q(dir / "in" / "." / "Song.wav"), true},
        {Q(dir / "in" / "sub" / ".." / "Song.wav"), true},
        {Q(dir / "in" / "link.wav"), true},
        {Q(dir / "alias" / "Song.wav"), true},
        {Q(dir / "in" / "hard.wav"), true},
        {Wav("song.wav"), false},
        {Wav("SONG.WAV"), false},
    };
    int expectedCount = 1;
    for (const Case& c : cases) {
        RecordMessageBoxes caseBoxes;
        w->AddFileToList(c.path, List());
        if (c.duplicate) {
            EXPECT_EQ(caseBoxes.Texts(MessageKind::Warning),
                      std::vector<QString>{c.path + " is already in the list."});
        } else {
            ++expectedCount;
            EXPECT_TRUE(caseBoxes.Messages().empty()) << c.path.toStdString();
        }
        EXPECT_EQ(List()->topLevelItemCount(), expectedCount) << c.path.toStdString();
    }
}

// A listed item's device and inode are only what its path named when it was added: the file may
// be renamed away or deleted since, and ext4 hands a freed inode to the next new file at once.
// The listed path must still name that file for a newcomer to be its duplicate.
TEST_F(FileListTest, DuplicateTestConfirmsTheListedFileIsStillThere) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& listed, const fs::path& newcomer)> change;
        bool duplicate;
    } cases[] = {
        {"listed file renamed to the newcomer's name",
         [](const fs::path& listed, const fs::path& newcomer) { fs::rename(listed, newcomer); },
         false},
        {"listed file still there under a second name",
         [](const fs::path& listed, const fs::path& newcomer) {
             fs::create_hard_link(listed, newcomer);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List()->clear();
        fs::remove_all(dir / "in");
        fs::create_directories(dir / "in");
        const QString listed = Wav("listed.wav");
        w->AddFileToList(listed, List());
        const fs::path newcomer = dir / "in" / "newcomer.wav";
        c.change(fs::path(listed.toStdString()), newcomer);

        RecordMessageBoxes caseBoxes;
        w->AddFileToList(Q(newcomer), List());
        EXPECT_EQ(List()->topLevelItemCount(), c.duplicate ? 1 : 2);
        EXPECT_EQ(caseBoxes.Messages().size(), c.duplicate ? 1u : 0u);
    }
}

// The duplicate test must follow the list through every change, whoever makes it.
TEST_F(FileListTest, DuplicateTestFollowsRemovalsAndItemsAddedElsewhere) {
    const QString a = Wav("a.wav");
    const QString b = Wav("b.wav");
    w->AddFileToList(a, List());
    w->AddFileToList(b, List());

    List()->topLevelItem(0)->setSelected(true);
    w->RemoveSelected1Click();
    w->AddFileToList(a, List());
    EXPECT_EQ(Column(0), QStringList({b, a}));

    w->RemoveAll1Click();
    w->AddFileToList(b, List());
    EXPECT_EQ(Column(0), QStringList({b}));

    // An item put in by other code, then renamed by it.
    const QString c = Wav("c.wav");
    List()->addTopLevelItem(new QTreeWidgetItem(QStringList{a, "WAV", "1.07KB", ""}));
    List()->topLevelItem(1)->setText(0, c);
    w->AddFileToList(c, List());
    w->AddFileToList(a, List());
    EXPECT_EQ(Column(0), QStringList({b, c, a}));
    EXPECT_EQ(boxes.Texts(MessageKind::Warning),
              std::vector<QString>{c + " is already in the list."});
}

// A dropped folder is walked like Add Folder (addfolder_test).
TEST_F(FileListTest, DropTakesOnlyWhatIsIdentifiedSilentlyAndInOrder) {
    const QString wave = Wav("take.wave");
    const QString mp3 = Mp3("b.mp3");
    // Longer than any fixed path buffer: arrives and is listed whole.
    fs::path deep = dir / "in";
    for (int i = 0; i < 6; ++i)
        deep /= std::string(50, char('a' + i));
    fs::create_directories(deep);
    WriteFile(deep / "long.wav", StereoWav(1100));
    const QString longPath = Q(deep / "long.wav");
    ASSERT_GT(longPath.size(), 300);

    PendingConversion.ConvertPending = true;
    PendingConversion.Action = 0;
    Drop({Q(dir / "in" / "missing.wav"), Text("readme.txt"), mp3, wave, longPath});

    EXPECT_EQ(Column(0), QStringList({mp3, wave, longPath}));
    EXPECT_EQ(Column(1), QStringList({"MP3", "WAV", "WAV"}));
    EXPECT_TRUE(boxes.Messages().empty());
    // A drop never starts or cancels a conversion.
    EXPECT_TRUE(PendingConversion.ConvertPending);
    EXPECT_EQ(requests.size(), 0u);
    EXPECT_TRUE(modalForms.isEmpty());

    // A file already listed is still the one refusal that is reported.
    const QString again = Q(dir / "in" / "." / "take.wave");
    Drop({again});
    EXPECT_EQ(List()->topLevelItemCount(), 3);
    EXPECT_EQ(boxes.Texts(MessageKind::Warning),
              std::vector<QString>{again + " is already in the list."});
}

TEST_F(FileListTest, OnlyTheListTakesDropsAndOnlyOfLocalFiles) {
    for (QWidget* widget : w->findChildren<QWidget*>()) {
        const bool isList = widget == List() || widget == List()->viewport();
        EXPECT_EQ(widget->acceptDrops(), isList) << widget->objectName().toStdString();
    }
    EXPECT_FALSE(w->acceptDrops());

    struct Case {
        QList<QUrl> urls;
        bool accepted;
    } cases[] = {
        {{QUrl::fromLocalFile(Wav("a.wav"))}, true},
        {{QUrl("https://example.org/a.wav"), QUrl::fromLocalFile(Wav("b.wav"))}, true},
        {{QUrl("https://example.org/a.wav")}, false},
        {{}, false},
    };
    for (const Case& c : cases) {
        QMimeData mime;
        if (!c.urls.isEmpty())
            mime.setUrls(c.urls);
        else
            mime.setText("plain text");
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        enter.ignore();
        QCoreApplication::sendEvent(List()->viewport(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        drop.ignore();
        QCoreApplication::sendEvent(List()->viewport(), &drop);
        EXPECT_EQ(drop.isAccepted(), c.accepted);
        QCoreApplication::sendPostedEvents();
    }
    // Only the local files of the drops arrived, and nothing reached the list's own model.
    EXPECT_EQ(Column(0), QStringList({Q(dir / "in" / "a.wav"), Q(dir / "in" / "b.wav")}));
}

TEST_F(FileListTest, RemoveSelectedKeepsTheRestInOrder) {
    struct Case {
        std::vector<int> selected;
        QStringList remaining;
    } cases[] = {
        {{1, 2, 4}, {"1.wav", "4.wav", "6.wav"}},
        {{}, {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav"}},
        {{0, 1, 2, 3, 4, 5}, {}},
        {{5}, {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}},
    };
    for (const Case& c : cases) {
        w->RemoveAll1Click();
        for (int i = 1; i <= 6; ++i)
            w->AddFileToList(Wav(std::to_string(i) + ".wav"), List());
        for (int row : c.selected)
            List()->topLevelItem(row)->setSelected(true);
        w->MainListViewClick(List());
        EXPECT_EQ(RemovePicture(), c.selected.empty() ? 7 : 1);

        w->RemoveSelected1Click(Child<QToolButton>(*w, "ToolButton2Del"));
        QStringList remaining;
        for (const QString& path : Column(0))
            remaining << QString::fromStdString(fs::path(path.toStdString()).filename().string());
        EXPECT_EQ(remaining, c.remaining);
        EXPECT_EQ(RemovePicture(), 7);
    }
    EXPECT_TRUE(boxes.Messages().empty());
}

TEST_F(FileListTest, RemoveAllEmptiesTheListAndGreysThePicture) {
    w->AddFileToList(Wav("a.wav"), List());
    w->AddFileToList(Wav("b.wav"), List());
    List()->topLevelItem(1)->setSelected(true);
    w->MainListViewClick();
    ASSERT_EQ(RemovePicture(), 1);

    w->RemoveAll1Click();
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_EQ(RemovePicture(), 7);
}

// Convert on an empty list asks for files first (WAV to MP3 choosing the WAV filters); when the
// dialog brings nothing the pending conversion is cleared and nothing runs.
TEST_F(FileListTest, ConvertOnAnEmptyListWithNothingAddedRunsNothing) {
    struct Case {
        const char* name;
        QStringList chosen;
    } cases[] = {
        {"cancelled", {}},
        {"nothing accepted", {Text("notes.txt")}},
    };
    for (const Case& c : cases) {
        requests.clear();
        PendingConversion.OutputDir = "/somewhere";
        Choose(c.chosen);
        w->WAVtoMP31Click(Child<QAction>(*w, "WAVtoMP31"));

        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].NameFilters,
                  QStringList({"Windows Wave Format(WAV) (*.wav)", "All Files(*.*) (*)"}))
            << c.name;
        EXPECT_FALSE(PendingConversion.ConvertPending) << c.name;
        EXPECT_EQ(PendingConversion.Action, -1) << c.name;
        EXPECT_EQ(PendingConversion.OutputDir, "") << c.name;
        EXPECT_EQ(List()->topLevelItemCount(), 0) << c.name;
        EXPECT_TRUE(modalForms.isEmpty()) << c.name;
    }
}

TEST_F(FileListTest, ConvertOnAnEmptyListConvertsWhatTheDialogAdds) {
    const QString wav = Wav("a.wav");
    Choose({wav});
    w->ToolButton3ConvertClick(Child<QToolButton>(*w, "ToolButton3Convert"));

    EXPECT_EQ(Column(0), QStringList({wav}));
    ASSERT_FALSE(modalForms.isEmpty());
    EXPECT_EQ(modalForms.first(), "TConvertDialog");
    EXPECT_FALSE(PendingConversion.ConvertPending);
}

TEST_F(FileListTest, CancelledAddLeavesListAndRequestAlone) {
    const QString a = Wav("a.wav");
    w->AddFileToList(a, List());
    PendingConversion.Action = 0;
    PendingConversion.OutputDir = "/somewhere";
    Choose({});
    w->Addfile1Click();

    EXPECT_EQ(Column(0), QStringList({a}));
    EXPECT_EQ(PendingConversion.Action, 0);
    EXPECT_EQ(PendingConversion.OutputDir, "/somewhere");
    EXPECT_FALSE(PendingConversion.ConvertPending);
    EXPECT_TRUE(boxes.Messages().empty());
}

} // namespace
