#include "Commands.h"

#include <CLI/CLI.hpp>

CommandRunner AddConvertCommand(CLI::App& app) {
    app.add_subcommand("convert", "Convert WAV files to MP3");
    return [] { return 0; };
}
