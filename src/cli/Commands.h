#pragma once
// Each subcommand of tessaline-cli registers itself on the shared parser; the returned function
// runs it once parsing succeeded and gives the process exit code.
#include <functional>

namespace CLI {
class App;
}

using CommandRunner = std::function<int()>;

CommandRunner AddIdentifyCommand(CLI::App& app);
CommandRunner AddConvertCommand(CLI::App& app);
CommandRunner AddVerifyCommand(CLI::App& app);
