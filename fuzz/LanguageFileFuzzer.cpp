// A language file and a tips file as found beside the program. The first line of the input is
// taken as the language's name (what the setting "language" may hold), the rest as the file.
#include "core/lang/LanguageFile.h"
#include "core/lang/TipsFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path& AppDir() {
    static const fs::path dir = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        const fs::path d = base / ("tsln-fuzz-lang-" + std::to_string(::getpid()));
        fs::create_directories(d / "language");
        static const fs::path removeAtExit = d;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(removeAtExit, ec);
        });
        return d;
    }();
    return dir;
}

const char* const kKeys[] = {"a10000", "a10004", "a10034", "b10000",
                             "b10001", "b10009", "a80000", "a80006"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nl = input.find('\n');
    const std::string name = input.substr(0, std::min<size_t>(nl, 64));
    const std::string body = nl == std::string::npos ? std::string() : input.substr(nl + 1);
    {
        std::ofstream f(AppDir() / "language" / "Fuzz.ini", std::ios::binary | std::ios::trunc);
        f << body;
    }
    const std::string appDir = AppDir().string();
    const fs::path folder = LanguageFolderFor(appDir);

    // Whatever the setting holds, the file looked for lies directly in the language folder.
    if (const auto path = LanguageFilePath(appDir, name)) {
        if (!IsSafeLanguageName(name)) std::abort();
        if (path->parent_path().lexically_normal() != folder.lexically_normal()) std::abort();
    } else if (IsSafeLanguageName(name)) {
        std::abort();
    }
    (void)IsEnglishLanguage(name);

    const LanguageFile file(appDir, "Fuzz");
    if (!file.Exists()) std::abort();
    const int32_t charset = file.Charset();
    if (charset < 0 || charset > 255) std::abort();
    (void)file.FontSize();
    for (const char* key : kKeys) {
        const std::string text = file.Text(key, "-");
        if (text.size() > IniFile::MaxValueLength || text.find('\n') != std::string::npos)
            std::abort();
        (void)AboutBoxText(appDir, "Fuzz", key, "english");
    }
    // Every name the menu would list maps back to its file.
    for (const std::string& entry : ListLanguageFiles(folder))
        if (entry != "Fuzz.ini" || LanguageNameOf(entry) != "Fuzz") std::abort();

    // The same bytes as a tips file: every line a tip, none holding a line break.
    for (const std::string& tip : SplitTipLines(input))
        if (tip.find_first_of("\r\n") != std::string::npos || tip.find('\0') != std::string::npos)
            std::abort();
    return 0;
}
