// tessaline-cli: the converter's core without windows, for batch use.
#include "Commands.h"
#include "core/Version.h"
#include "core/io/DataPaths.h"
#include "core/io/StandardStreams.h"
#include "core/settings/Options.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    EnsureStandardDescriptors();
    CLI::App app{"Tessaline: identify WAV/MP3 files and convert WAV to MP3 from the command line",
                 "tessaline-cli"};
    app.set_version_flag("--version", std::string("tessaline-cli ") + TSLN_VERSION_TEXT);
    app.require_subcommand(1);
    // Worked out only when help is printed: an installed copy keeps it in the user's config folder.
    app.footer([] {
        const std::filesystem::path ini = SettingsFileFor(ExecutableDir());
        std::error_code ec;
        return "Settings file: " + ini.string() +
               (std::filesystem::exists(ini, ec) ? "" : " (not written yet)");
    });
    CommandRunner identify = AddIdentifyCommand(app);
    CommandRunner convert = AddConvertCommand(app);
    CommandRunner verify = AddVerifyCommand(app);
    CommandRunner mirror = AddMirrorCommand(app);
    const std::vector<std::string> args = JoinVerifyDepth({argv, argv + argc});
    std::vector<const char*> joined;
    for (const std::string& a : args)
        joined.push_back(a.c_str());
    try {
        app.parse(int(joined.size()), joined.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // A usage error is one line and exit code 2, whatever CLI11 would print.
        std::cerr << "tessaline-cli: " << e.what() << " (see --help)\n";
        return 2;
    }
    for (auto* sub : app.get_subcommands()) {
        if (sub->get_name() == "identify") return identify();
        if (sub->get_name() == "convert") return convert();
        if (sub->get_name() == "verify") return verify();
        if (sub->get_name() == "mirror") return mirror();
    }
    return 2;
}
