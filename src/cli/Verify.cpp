// `tessaline-cli verify`: the check every conversion makes of its output, for any MP3 files.
#include "Commands.h"

#include "core/encode/Mp3Verify.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

CommandRunner AddVerifyCommand(CLI::App& app) {
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* sub = app.add_subcommand(
        "verify", "Check that every FILE is an MP3 stream that decodes without an error and "
                  "matches its information frame; one line per file (OK or Failed, a tab, the "
                  "file, and for a failure a tab and why); exit code 1 when one failed");
    sub->fallthrough();
    sub->add_option("FILE", *files, "MP3 files to check")->required();
    return [files] {
        int exitCode = 0;
        for (const std::string& file : *files) {
            const TMp3Check check = CheckMp3(file);
            if (check.Ok) {
                std::cout << "OK\t" << file << '\n';
            } else {
                std::cout << "Failed\t" << file << '\t' << check.Problem << '\n';
                exitCode = 1;
            }
        }
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "tessaline-cli: cannot write the report\n";
            return 2;
        }
        return exitCode;
    };
}
