#include "Commands.h"

#include <CLI/CLI.hpp>

CommandRunner AddIdentifyCommand(CLI::App& app) {
    app.add_subcommand("identify", "Tell the type of each file (WAV, MP3 or -)");
    return [] { return 0; };
}
