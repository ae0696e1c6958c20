// Every option of the options, convert and mirror dialogs says what it does when the mouse rests
// on it: no input control is left without a tooltip, and a translation reaches each of them.
#include "gui/common/AppState.h"
#include "gui/dialogs/ConvertDialog.h"
#include "gui/dialogs/MirrorDialog.h"
#include "gui/dialogs/OptionsDialog.h"
#include "support/TestFiles.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tsln::test::TempDir;

// The controls a user sets, leaving out the parts Qt builds inside them (a spin box's or an
// editable combo box's own line edit, which the outer control's tooltip covers).
std::vector<QWidget*> InputControls(QWidget* dialog) {
    std::vector<QWidget*> inputs;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        const bool input = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) ||
                           qobject_cast<QComboBox*>(w) || qobject_cast<QSpinBox*>(w) ||
                           qobject_cast<QSlider*>(w) || qobject_cast<QLineEdit*>(w);
        const QWidget* owner = w->parentWidget();
        if (input && !qobject_cast<const QComboBox*>(owner) &&
            !qobject_cast<const QAbstractSpinBox*>(owner))
            inputs.push_back(w);
    }
    return inputs;
}

class OptionTips : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = {AppDir, CurrentLanguage};
        AppDir = dir.path().string();
        const fs::path source = fs::path(std::getenv("TSLN_SOURCE_DIR")) / "data" / "language";
        fs::create_directories(dir / "language");
        for (const auto& entry : fs::directory_iterator(source))
            fs::copy_file(entry.path(), dir / "language" / entry.path().filename());
        AppOptions = {};
        ResetConvertStruct();
    }
    void TearDown() override {
        AppDir = saved_.first;
        CurrentLanguage = saved_.second;
        ResetConvertStruct();
    }

    // Each input control's tooltip by the control's dialog and object name, both pages of the
    // options dialog included.
    std::map<std::string, QString> Tips(const std::string& language) {
        CurrentLanguage = language;
        std::map<std::string, QString> tips;
        const std::function<std::unique_ptr<QWidget>()> dialogs[] = {
            [] { return std::make_unique<TOptionsDialog>(); },
            [] { return std::make_unique<TConvertDialog>(); },
            [] { return std::make_unique<TMirrorDialog>(); },
        };
        for (const auto& open : dialogs) {
            const std::unique_ptr<QWidget> dialog = open();
            for (QWidget* control : InputControls(dialog.get())) {
                EXPECT_FALSE(control->objectName().isEmpty()) << control->metaObject()->className();
                tips[dialog->objectName().toStdString() + "/" +
                     control->objectName().toStdString()] = control->toolTip();
            }
        }
        return tips;
    }

    TempDir dir;

private:
    std::pair<std::string, std::string> saved_;
};

TEST_F(OptionTips, EveryInputControlOfTheThreeDialogsHasATooltipInItsLanguage) {
    const std::map<std::string, QString> english = Tips("English");
    // Enough of each dialog to know the walk found its controls at all.
    for (const char* control : {"FormOptions/mxFlatSpinEditVBRQuality", "FormOptions/mxFlatEdit1",
                                "FormConvert/mxFlatRadioButton1", "FormMirror/CheckBoxChecksum"})
        EXPECT_TRUE(english.count(control)) << control;
    for (const auto& [control, tip] : english)
        EXPECT_FALSE(tip.trimmed().isEmpty()) << control << " has no tooltip";

    for (const char* language : {"German", "Russian"}) {
        SCOPED_TRACE(language);
        const std::map<std::string, QString> translated = Tips(language);
        EXPECT_EQ(translated.size(), english.size());
        for (const auto& [control, tip] : translated) {
            EXPECT_FALSE(tip.trimmed().isEmpty()) << control << " has no tooltip";
            // A tooltip written into the code, or one read under a key the file lacks, would
            // stay English.
            if (const auto same = english.find(control); same != english.end()) {
                EXPECT_NE(tip, same->second) << control << " is not translated";
            }
        }
    }
}

TEST_F(OptionTips, TheTooltipsSayWhatTheEndsOfTheConfusableScalesMean) {
    CurrentLanguage = "English";
    TOptionsDialog options;
    // The VBR quality runs from best to smallest, the encoder's quality from careful to fast.
    const QString vbr = options.mxFlatSpinEditVBRQuality->toolTip();
    EXPECT_TRUE(vbr.contains("0 is the best") && vbr.contains("9 the smallest"))
        << vbr.toStdString();
    EXPECT_EQ(options.LabelVBRScale->text().toStdString(), "0 = best, 9 = smallest");
    const QString quality = options.mxFlatComboBoxQuality->toolTip();
    EXPECT_TRUE(quality.contains("0 (slowest, most careful)") && quality.contains("9 (fastest)"))
        << quality.toStdString();
    EXPECT_NE(options.mxFlatLabel7->text(), options.mxFlatLabelVBRQuality->text());
    // The two options a newcomer could not guess from their names.
    EXPECT_TRUE(options.mxFlatCheckBoxDisableVBR->toolTip().contains("length"));
    EXPECT_TRUE(options.CheckBoxCoverFiles->toolTip().contains("cover.jpg"));
    // Every bitrate the dialog shows carries its unit.
    for (int i = 0; i < options.mxFlatComboBox2->count(); ++i)
        EXPECT_TRUE(options.mxFlatComboBox2->itemText(i).endsWith(" kbit/s"))
            << options.mxFlatComboBox2->itemText(i).toStdString();
    EXPECT_TRUE(options.mxFlatLabel1->text().endsWith(" kbit/s"));
}

} // namespace
