// The convert dialog opens with the last run's output choice, folder and "Keep folder
// structure", kept in the settings file.
#include "core/batch/NamePattern.h"
#include "core/io/IniFile.h"
#include "core/settings/Options.h"
#include "gui/common/AppState.h"
#include "gui/dialogs/ConvertDialog.h"
#include "support/TestFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

class ConvertDialogRemembers : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = AppDir;
        AppDir = dir.path().string();
        ResetConvertStruct();
    }
    void TearDown() override {
        AppDir = saved_;
        ResetConvertStruct();
    }
    std::unique_ptr<TConvertDialog> Open() const {
        auto form = std::make_unique<TConvertDialog>();
        form->show();
        return form;
    }
    tsln::test::TempDir dir;

private:
    std::string saved_;
};

TEST_F(ConvertDialogRemembers, ReopensWithTheLastRunsChoice) {
    auto first = Open();
    // Fresh: the first-start state (beside the input), keep-structure only with "Use below :".
    EXPECT_TRUE(first->mxFlatRadioButton1->isChecked());
    EXPECT_FALSE(first->mxFlatCheckBoxKeepStructure->isEnabled());
    EXPECT_EQ(first->mxFlatCheckBoxKeepStructure->text(), "Keep folder structure");
    first->mxFlatRadioButton2->click();
    EXPECT_TRUE(first->mxFlatCheckBoxKeepStructure->isEnabled());
    first->mxFlatEditOutPath->setText("/music/mp3");
    first->mxFlatCheckBoxKeepStructure->setChecked(true);
    first->mxFlatButtonOK->click();
    EXPECT_EQ(PendingConversion.OutputDir, "/music/mp3");
    EXPECT_TRUE(PendingConversion.KeepStructure);

    ResetConvertStruct();
    EXPECT_FALSE(PendingConversion.KeepStructure);
    auto second = Open();
    EXPECT_TRUE(second->mxFlatRadioButton2->isChecked());
    EXPECT_EQ(second->mxFlatEditOutPath->text(), "/music/mp3");
    EXPECT_TRUE(second->mxFlatEditOutPath->isEnabled());
    EXPECT_TRUE(second->mxFlatCheckBoxKeepStructure->isChecked());

    // Back to "Same as input directory": no structure, and that is remembered too; the folder
    // stays for the next time "Use below :" is chosen.
    second->mxFlatRadioButton1->click();
    second->mxFlatButtonOK->click();
    EXPECT_EQ(PendingConversion.OutputDir, "");
    EXPECT_FALSE(PendingConversion.KeepStructure);
    auto third = Open();
    EXPECT_TRUE(third->mxFlatRadioButton1->isChecked());
    EXPECT_EQ(third->mxFlatEditOutPath->text(), "/music/mp3");
    EXPECT_FALSE(third->mxFlatCheckBoxKeepStructure->isEnabled());

    // Cancel remembers nothing.
    third->mxFlatRadioButton2->click();
    third->mxFlatButtonCancel->click();
    EXPECT_TRUE(Open()->mxFlatRadioButton1->isChecked());
}

// Names: after the source by default; a pattern used goes to the top of the list, which keeps
// five of them with the ready ones after; the choice, portable names and the playlist box stay.
TEST_F(ConvertDialogRemembers, KeepsTheLastFivePatterns) {
    auto fresh = Open();
    EXPECT_TRUE(fresh->mxFlatRadioButtonNameSame->isChecked());
    EXPECT_FALSE(fresh->mxFlatComboBoxPattern->isEnabled());
    EXPECT_TRUE(fresh->mxFlatCheckBoxPortable->isChecked());
    EXPECT_FALSE(fresh->mxFlatCheckBoxPlaylist->isChecked());
    const QString ready = fresh->mxFlatComboBoxPattern->itemText(0);
    // Folders by album artist: a track with a guest stays in its album's folder.
    EXPECT_TRUE(ready.startsWith("{albumartist}/")) << ready.toStdString();
    fresh->mxFlatButtonOK->click();
    EXPECT_EQ(PendingConversion.NamePattern, "");

    const QStringList used = {"{title} 1", "{title} 2", "{title} 3", "{title} 4",
                              "{title} 5", "{title} 6", "{title} 3"};
    for (const QString& pattern : used) {
        auto form = Open();
        form->mxFlatRadioButtonNamePattern->click();
        form->mxFlatComboBoxPattern->setEditText(pattern);
        form->mxFlatCheckBoxPortable->setChecked(false);
        form->mxFlatCheckBoxPlaylist->setChecked(true);
        form->mxFlatButtonOK->click();
        EXPECT_EQ(PendingConversion.NamePattern, pattern.toStdString());
        EXPECT_FALSE(PendingConversion.PortableNames);
        EXPECT_TRUE(PendingConversion.WritePlaylist);
    }
    auto last = Open();
    EXPECT_TRUE(last->mxFlatRadioButtonNamePattern->isChecked());
    EXPECT_EQ(last->mxFlatComboBoxPattern->currentText(), "{title} 3");
    QStringList listed;
    for (int i = 0; i < 6; ++i)
        listed << last->mxFlatComboBoxPattern->itemText(i);
    EXPECT_EQ(listed, (QStringList{"{title} 3", "{title} 6", "{title} 5", "{title} 4", "{title} 2",
                                   ready}));
    EXPECT_FALSE(last->mxFlatCheckBoxPortable->isChecked());
    EXPECT_TRUE(last->mxFlatCheckBoxPlaylist->isChecked());
}

} // namespace

// The Fields button puts any field a pattern may name in at the cursor.
TEST_F(ConvertDialogRemembers, FieldsButtonInsertsAFieldAtTheCursor) {
    auto form = Open();
    auto* fields = form->findChild<QToolButton*>("ButtonFields");
    ASSERT_NE(fields, nullptr);
    EXPECT_FALSE(fields->isEnabled()) << "only with a pattern";
    form->mxFlatRadioButtonNamePattern->click();
    EXPECT_TRUE(fields->isEnabled());
    QLineEdit* edit = form->mxFlatComboBoxPattern->lineEdit();
    edit->setText("{artist} - {title}");
    edit->setCursorPosition(int(QString("{artist}").size()));
    QStringList offered;
    for (QAction* a : fields->menu()->actions())
        offered << a->text();
    EXPECT_EQ(offered.size(), int(TNamePattern::FieldNames().size()));
    ASSERT_TRUE(offered.contains("{year}"));
    fields->menu()->actions().at(int(offered.indexOf("{year}")))->trigger();
    EXPECT_EQ(edit->text(), "{artist}{year} - {title}");
}
