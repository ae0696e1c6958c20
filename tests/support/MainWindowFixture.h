#pragma once
// A main window on a temporary program folder: AppDir, the settings file and the data files
// (language/, english.tip) all live in the test's own folder, the per-user folders point there
// too, and the globals the window sets are put back afterwards. Tests reach the window's controls
// with Child (support/Child.h). Header-only: GUI tests only.
#include "core/io/IniFile.h"
#include "core/settings/Options.h"
#include "gui/common/AppState.h"
#include "gui/common/Seams.h"
#include "gui/mainwindow/MainWindow.h"
#include "support/Child.h"
#include "support/TestFiles.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tsln::test {

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        savedAppDir_ = AppDir;
        savedLanguage_ = CurrentLanguage;
        savedFlat_ = FlatLook;
        AppDir = dir.path().string();
        CurrentLanguage.clear();
        qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    }
    void TearDown() override {
        window.reset();
        SetModalFormDriver({});
        AppDir = savedAppDir_;
        CurrentLanguage = savedLanguage_;
        FlatLook = savedFlat_;
    }

    TMainWindow& Start() {
        window = std::make_unique<TMainWindow>();
        return *window;
    }
    void WriteSettings(const std::string& text) const { WriteText(SettingsFile(), text); }
    std::string Setting(const std::string& key) const {
        return IniFile(SettingsFile()).ReadString("WINDOW", key, "<missing>");
    }
    void WriteLanguage(const std::string& fileName, const std::string& text) const {
        std::filesystem::create_directories(dir / "language");
        WriteText(dir / "language" / fileName, text);
    }

    TempDir dir;
    std::unique_ptr<TMainWindow> window;

private:
    std::string savedAppDir_;
    std::string savedLanguage_;
    bool savedFlat_ = true;
};

} // namespace tsln::test
