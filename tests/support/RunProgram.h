#pragma once
// Runs a program (usually tessaline-cli) with arguments, no shell in between, and collects its
// exit code and both output streams.
#include <string>
#include <vector>

namespace tsln::test {

struct ProgramResult {
    int exitCode = -1; // 128 + signal number when killed by a signal
    std::string out;
    std::string err;
};

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args);
// The same with `input` as the program's standard input.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input);
// The tessaline-cli of this build (TSLN_CLI in the test environment).
std::string CliPath();
// A program's output split into its lines, without the line breaks.
std::vector<std::string> Lines(const std::string& text);

} // namespace tsln::test
