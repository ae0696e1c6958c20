// The Convert menu converts what the list holds: "Audio to MP3" first (Alt+C, Enter), then "WAV
// to MP3"; neither changes the action the toolbar's Convert remembers, and the convert dialog
// says how many listed audio files the chosen action would leave, with the action that converts
// them.
#include "core/io/IniFile.h"
#include "core/settings/SettingsKeys.h"
#include "gui/dialogs/BatchWindow.h"
#include "gui/dialogs/ConvertDialog.h"
#include "gui/dialogs/RunReportWindow.h"
#include "support/MainWindowFixture.h"
#include "support/MpegFiles.h"
#include "support/SoundFiles.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

// What the convert dialog showed when it opened.
struct DialogSeen {
    int action = -1;
    bool leftOutShown = false;
    QString leftOut, offer;
    bool offerShown = false;
};

class ConvertMenuTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        SetModalFormDriver([this](QDialog* form) { return Drive(form); });
    }
    void TearDown() override {
        SetModalFormDriver({});
        MainWindowFixture::TearDown();
    }

    // A WAV, two FLAC files and an MP3, listed as Add lists them.
    void ListMixedFolder() {
        const auto wav = CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 0.2));
        const auto flac = SoundFileBytes(FlacShape(2, 44100, 0.2));
        fs::create_directories(dir / "music");
        for (const auto& [name, bytes] : std::vector<std::pair<const char*, std::vector<uint8_t>>>{
                 {"a.wav", wav},
                 {"b.flac", flac},
                 {"c.flac", flac},
                 {"d.mp3", MpegFrames(MpegFrame{}, 20)}}) {
            WriteFile(dir / "music" / name, bytes);
            window->AddFileToList(QString::fromStdString((dir / "music" / name).string()), List());
        }
    }
    QTreeWidget* List() const { return Child<QTreeWidget>(*window, "MainListView"); }
    std::vector<std::string> Statuses() const {
        std::vector<std::string> s;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            s.push_back(List()->topLevelItem(i)->text(3).toStdString());
        return s;
    }
    int RememberedAction() const {
        return ReadIntegerKey(IniFile(SettingsFile()), Keys::ConvertAction, -1);
    }

    std::vector<DialogSeen> dialogs;
    // What the user does in the convert dialog; Convert by default.
    std::function<void(TConvertDialog&)> onConvert = [](TConvertDialog& f) {
        f.mxFlatButtonOK->click();
    };

private:
    bool Drive(QDialog* form) {
        if (auto* c = qobject_cast<TConvertDialog*>(form)) {
            dialogs.push_back({c->mxFlatComboBoxAction->currentIndex(),
                               !c->mxFlatLabelLeftOut->isHidden(), c->mxFlatLabelLeftOut->text(),
                               c->mxFlatButtonOtherAction->text(),
                               !c->mxFlatButtonOtherAction->isHidden()});
            c->mxFlatRadioButton1->click(); // beside the inputs
            onConvert(*c);
            return true;
        }
        // The batch window runs as for a user and closes itself; the summary is looked at
        // elsewhere.
        return qobject_cast<TBatchWindow*>(form) == nullptr;
    }
};

TEST_F(ConvertMenuTest, AltCThenEnterConvertsAMixedListAndLeavesTheRememberedAction) {
    WriteSettings("[Window]\nstartup=0\n[Normal]\nAction=0\n");
    Start();
    ListMixedFolder();
    auto* menu = Child<QMenu>(*window, "Convert1");
    ASSERT_EQ(menu->actions().first(), Child<QAction>(*window, "AudioToMP31"));
    EXPECT_EQ(menu->actions().first()->text(), "Audio to MP3");
    EXPECT_EQ(menu->actions().at(1), Child<QAction>(*window, "WAVtoMP31"));

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    EXPECT_EQ(menu->activeAction(), Child<QAction>(*window, "AudioToMP31"));
    QTest::keyClick(menu, Qt::Key_Return);

    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].action, 1);
    EXPECT_FALSE(dialogs[0].leftOutShown); // Audio to MP3 leaves no audio file behind
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Success", "Success", "Success", "Skip"}));
    EXPECT_TRUE(fs::exists(dir / "music/b.mp3"));
    EXPECT_EQ(RememberedAction(), 0);

    // The toolbar's Convert still opens at the remembered action, and says what it leaves.
    onConvert = [](TConvertDialog& f) { f.mxFlatButtonCancel->click(); };
    window->ToolButton3ConvertClick();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].action, 0);
    EXPECT_TRUE(dialogs[1].leftOutShown);
    EXPECT_EQ(dialogs[1].leftOut, "Audio files in the list this action leaves unconverted: 2");
}

// "WAV to MP3" on a list with FLAC files: the dialog counts them and offers "Audio To MP3".
// Taking the offer is the user's own choice and is remembered; the menu's action is not.
TEST_F(ConvertMenuTest, WavToMp3CountsWhatItLeavesAndOffersTheActionThatConvertsIt) {
    const struct {
        const char* name;
        bool takeOffer;
        int rememberedBefore, rememberedAfter;
        std::vector<std::string> statuses;
    } cases[] = {
        {"kept", false, 1, 1, {"Success", "Skip", "Skip", "Skip"}},
        {"offer taken", true, 0, 1, {"Success", "Success", "Success", "Skip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        WriteSettings(
            "[Window]\nstartup=0\n[Normal]\nAction=" + std::to_string(c.rememberedBefore) + "\n");
        fs::remove_all(dir / "music");
        Start();
        ListMixedFolder();
        onConvert = [&c](TConvertDialog& f) {
            if (c.takeOffer) {
                f.mxFlatButtonOtherAction->click();
                EXPECT_EQ(f.mxFlatComboBoxAction->currentIndex(), 1);
                EXPECT_TRUE(f.mxFlatLabelLeftOut->isHidden());
                EXPECT_TRUE(f.mxFlatButtonOtherAction->isHidden());
            }
            f.mxFlatButtonOK->click();
        };
        Child<QAction>(*window, "WAVtoMP31")->trigger();

        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].action, 0);
        EXPECT_TRUE(dialogs[0].leftOutShown);
        EXPECT_EQ(dialogs[0].leftOut, "Audio files in the list this action leaves unconverted: 2");
        EXPECT_TRUE(dialogs[0].offerShown);
        EXPECT_EQ(dialogs[0].offer, "Use Audio To MP3");
        EXPECT_EQ(Statuses(), c.statuses);
        EXPECT_EQ(RememberedAction(), c.rememberedAfter);
    }
}

} // namespace
