#pragma once
// Each subcommand of tessaline-cli registers itself on the shared parser; the returned function
// runs it once parsing succeeded and gives the process exit code.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

using CommandRunner = std::function<int()>;

CommandRunner AddIdentifyCommand(CLI::App& app);
CommandRunner AddConvertCommand(CLI::App& app);
CommandRunner AddVerifyCommand(CLI::App& app);
CommandRunner AddMirrorCommand(CLI::App& app);

// The settings a command starts from: the given file, else the program's own settings file when
// there is one, else none (the option record's defaults).
std::filesystem::path CliSettingsFile(const std::string& given);

// The command line with "--verify full" and "--verify quick" joined into "--verify=full" and
// "--verify=quick" (what the parser takes for a flag's value), up to a "--".
std::vector<std::string> JoinVerifyDepth(std::vector<std::string> args);
