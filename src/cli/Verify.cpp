// `tessaline-cli verify`: the check every conversion makes of its output, for any MP3 files. Here
// checking is the whole job, so it decodes every frame unless told not to; a conversion's own
// check does not by default.
#include "Commands.h"

#include "core/encode/Mp3Verify.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

CommandRunner AddVerifyCommand(CLI::App& app) {
    auto files = std::make_shared<std::vector<std::string>>();
    auto quick = std::make_shared<bool>(false);
    CLI::App* sub = app.add_subcommand(
        "verify", "Check that every FILE is an MP3 stream whose frames match its information "
                  "frame (frame count, byte count, checksum of the audio) and that decodes "
                  "without an error; ID3v2, APE and ID3v1 tags around the frames are passed "
                  "over. One line per file (OK or Failed, a tab, the file, and for a failure a "
                  "tab and why); exit code 1 when one failed");
    sub->fallthrough();
    sub->add_flag("--quick", *quick,
                  "Do not decode: walk the frames and check the information frame's counts and "
                  "checksum only, as a conversion does by default (a damaged or cut stream is "
                  "still caught; a file without an information frame is only walked)");
    sub->add_option("FILE", *files, "MP3 files to check")->required();
    return [files, quick] {
        int exitCode = 0;
        for (const std::string& file : *files) {
            const TMp3Check check =
                CheckMp3(file, {}, *quick ? TMp3CheckDepth::Frames : TMp3CheckDepth::Decode);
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
