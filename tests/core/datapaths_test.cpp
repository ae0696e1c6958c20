#include "core/io/DataPaths.h"
#include "core/io/IniFile.h"
#include "core/settings/Options.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;
using tsln::test::TempDir;
using tsln::test::WriteText;

namespace {

// Sets an environment variable (or removes it for nullopt) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// <root>/prefix/bin with <root>/prefix/share/tessaline, as an installed copy lays itself out.
struct InstalledCopy {
    TempDir root;
    fs::path bin = root / "prefix/bin";
    fs::path share = root / "prefix/share/tessaline";
    InstalledCopy() {
        fs::create_directories(bin);
        fs::create_directories(share);
    }
};

TEST(DataPaths, BesideTheExecutableFirstThenShare) {
    InstalledCopy copy;
    WriteText(copy.bin / "english.tip", "beside");
    WriteText(copy.share / "english.tip", "shared");
    fs::create_directories(copy.share / "language");
    fs::create_directories(copy.share / "help");
    WriteText(copy.share / "help/index.html", "<html></html>");
    const std::string app = copy.bin.string();

    EXPECT_EQ(DataPathFor(app, "english.tip"), copy.bin / "english.tip");
    EXPECT_EQ(DataPathFor(app, "language"), copy.share / "language");
    EXPECT_EQ(DataPathFor(app, "help/index.html"), copy.share / "help/index.html");
    // Found nowhere: the place beside the executable, so callers behave as before.
    EXPECT_EQ(DataPathFor(app, "tsln.chm"), copy.bin / "tsln.chm");

    EXPECT_TRUE(IsInstalledLayout(app));
    TempDir portable;
    EXPECT_FALSE(IsInstalledLayout(portable.path().string()));
}

TEST(DataPaths, GuidePagesAreFileAddressesOnlyWhenPresent) {
    InstalledCopy copy;
    fs::create_directories(copy.share / "help");
    WriteText(copy.share / "help/index.html", "<html></html>");
    const std::string url = GuidePageUrl(copy.bin.string(), "index.html");
    EXPECT_EQ(url, FileUrl(copy.share / "help/index.html"));
    EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
    EXPECT_EQ(GuidePageUrl(copy.bin.string(), "missing.html"), "");
}

TEST(DataPaths, FileUrlEscapesWhatAnAddressCannotHold) {
    EXPECT_EQ(FileUrl("/a b/c#1/%x/d?.html"), "file:///a%20b/c%231/%25x/d%3F.html");
    EXPECT_EQ(FileUrl("/Musik/Stück.html"), "file:///Musik/St%C3%BCck.html");
    EXPECT_EQ(FileUrl("/opt/x/../share/help/index.html"), "file:///opt/share/help/index.html");
}

TEST(DataPaths, DefaultOutputFolderIsBesideAPortableCopyAndInTheMusicFolderWhenInstalled) {
    InstalledCopy copy;
    TempDir portable, home;
    ScopedEnv homeVar("HOME", home.path().string());
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(DefaultOutputDirFor(portable.path().string()), (portable / "output").string());
    EXPECT_EQ(DefaultOutputDirFor(copy.bin.string()), (home / "Music/Tessaline").string());

    // The desktop's own name for the music folder wins, with $HOME expanded.
    fs::create_directories(home / ".config");
    WriteText(home / ".config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    EXPECT_EQ(DefaultOutputDirFor(copy.bin.string()), (home / "Musik/Tessaline").string());
}

TEST(SettingsLocation, WritableProgramFolderKeepsTheFileBesideTheExecutable) {
    TempDir app, config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    EXPECT_EQ(SettingsFileFor(app.path().string()), app / "tsln.ini");
    EXPECT_FALSE(fs::exists(config / "tessaline")) << "the per-user folder is left alone";
}

TEST(SettingsLocation, InstalledCopyUsesTheUserConfigFolderAndCanWriteThere) {
    InstalledCopy copy;
    TempDir config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    const fs::path file = SettingsFileFor(copy.bin.string());
    EXPECT_EQ(file, config / "tessaline/tsln.ini");
    // The first write of a fresh account must not fail for want of the folder.
    IniFile(file).WriteBool("Window", "flat", true);
    EXPECT_TRUE(IniFile(file).ReadBool("window", "FLAT", false));
    EXPECT_FALSE(fs::exists(copy.bin / "tsln.ini"));
}

TEST(SettingsLocation, UserFolderFallsBackToHomeWhenXdgIsUnsetOrRelative) {
    InstalledCopy copy;
    TempDir home;
    ScopedEnv homeVar("HOME", home.path().string());
    for (const std::optional<std::string>& value :
         {std::optional<std::string>{}, std::optional<std::string>{"relative/conf"},
          std::optional<std::string>{""}}) {
        ScopedEnv xdg("XDG_CONFIG_HOME", value);
        EXPECT_EQ(SettingsFileFor(copy.bin.string()), home / ".config/tessaline/tsln.ini")
            << (value ? "'" + *value + "'" : "unset");
    }
}

TEST(SettingsLocation, ExistingFileIsKeptWhereTheWriterCanReplaceIt) {
    // An installed copy whose tsln.ini is a link, in a folder the writer can write, keeps its
    // settings there: read through the link, and written (like every file the programs write)
    // by replacing the link with the new file, never through it. The link's target used to be
    // rewritten; a link in a written file's place is no longer followed anywhere.
    InstalledCopy copy;
    TempDir elsewhere, config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    WriteText(elsewhere / "tsln.ini", "[Window]\nflat=1\n");
    fs::create_symlink(elsewhere / "tsln.ini", copy.bin / "tsln.ini");
    EXPECT_EQ(SettingsFileFor(copy.bin.string()), copy.bin / "tsln.ini");
}

TEST(SettingsLocation, ReadOnlyProgramFolderUsesTheUserConfigFolder) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; install.sh covers it";
    TempDir app, config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    WriteText(app / "tsln.ini", "[Window]\nflat=1\n");
    fs::permissions(app.path(), fs::perms::owner_write, fs::perm_options::remove);
    const fs::path file = SettingsFileFor(app.path().string());
    fs::permissions(app.path(), fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(file, config / "tessaline/tsln.ini");
}

} // namespace
