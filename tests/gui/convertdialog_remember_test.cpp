// The convert dialog opens with the last run's output choice, folder and "Keep folder
// structure", kept in the settings file.
#include "core/settings/IniFile.h"
#include "core/settings/Unit_Util.h"
#include "gui/convert/Unit_Convert.h"
#include "support/TestFiles.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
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
    std::unique_ptr<TFormConvert> Open() const {
        auto form = std::make_unique<TFormConvert>();
        form->show();
        return form;
    }
    tsln::test::TempDir dir;

private:
    std::string saved_;
};

TEST_F(ConvertDialogRemembers, ReopensWithTheLastRunsChoice) {
    auto first = Open();
    // Fresh: the designed state, keep-structure only with "Use below :".
    EXPECT_TRUE(first->mxFlatRadioButton1->isChecked());
    EXPECT_FALSE(first->mxFlatCheckBoxKeepStructure->isEnabled());
    EXPECT_EQ(first->mxFlatCheckBoxKeepStructure->text(), "Keep folder structure");
    first->mxFlatRadioButton2->click();
    EXPECT_TRUE(first->mxFlatCheckBoxKeepStructure->isEnabled());
    first->mxFlatEditOutPath->setText("/music/mp3");
    first->mxFlatCheckBoxKeepStructure->setChecked(true);
    first->mxFlatButtonOK->click();
    EXPECT_EQ(TConvertStruct.OutputDir, "/music/mp3");
    EXPECT_TRUE(TConvertStruct.KeepStructure);

    ResetConvertStruct();
    EXPECT_FALSE(TConvertStruct.KeepStructure);
    auto second = Open();
    EXPECT_TRUE(second->mxFlatRadioButton2->isChecked());
    EXPECT_EQ(second->mxFlatEditOutPath->text(), "/music/mp3");
    EXPECT_TRUE(second->mxFlatEditOutPath->isEnabled());
    EXPECT_TRUE(second->mxFlatCheckBoxKeepStructure->isChecked());

    // Back to "Same as input directory": no structure, and that is remembered too; the folder
    // stays for the next time "Use below :" is chosen.
    second->mxFlatRadioButton1->click();
    second->mxFlatButtonOK->click();
    EXPECT_EQ(TConvertStruct.OutputDir, "");
    EXPECT_FALSE(TConvertStruct.KeepStructure);
    auto third = Open();
    EXPECT_TRUE(third->mxFlatRadioButton1->isChecked());
    EXPECT_EQ(third->mxFlatEditOutPath->text(), "/music/mp3");
    EXPECT_FALSE(third->mxFlatCheckBoxKeepStructure->isEnabled());

    // Cancel remembers nothing.
    third->mxFlatRadioButton2->click();
    third->mxFlatButtonCancel->click();
    EXPECT_TRUE(Open()->mxFlatRadioButton1->isChecked());
}

} // namespace
