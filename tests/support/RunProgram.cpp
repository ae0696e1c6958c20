/*
 * Starts a child with posix_spawn, its output streams tied to pipes, gathers both until each
 * closes, then reaps it for the exit code. Input, when given, goes through a third pipe and is
 * written whole before reading begins; without it the child keeps the caller's standard input. The
 * path lookup and line splitting serve tests that run the command-line program and inspect its
 * text.
 */
#include "RunProgram.h"

#include <sstream>

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tsln::test {

namespace {

ProgramResult Run(const std::string& program, const std::vector<std::string>& args,
                  const std::string* input) {
    int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    if (input && pipe(inPipe) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
        // The child must not keep a write end of its own input, or it would not see that input
        // end.
        posix_spawn_file_actions_addclose(&actions, inPipe[1]);
    }
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go too: a read reports end of file only when no writer is left,
    // so the loop below would otherwise wait forever.
    close(outPipe[1]);
    close(errPipe[1]);
    if (input) close(inPipe[0]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        if (input) close(inPipe[1]);
        throw std::runtime_error("cannot start " + program);
    }
    if (input) {
        // Small inputs only: written whole before the output is read.
        size_t done = 0;
        while (done < input->size()) {
            const ssize_t n = write(inPipe[1], input->data() + done, input->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(inPipe[1]);
    }

    ProgramResult result;
    // Both pipes are watched together: a child blocked on a full error pipe cannot finish its
    // output, so reading one stream to its end first could hang.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hangup counts as readable because it can arrive without data, and the read of 0
            // that follows is what closes the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 yields 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    return Run(program, args, nullptr);
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input) {
    return Run(program, args, &input);
}

std::string CliPath() {
    const char* p = std::getenv("TSLN_CLI");
    if (!p || !*p) throw std::runtime_error("TSLN_CLI is not set");
    return p;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A closing line break adds no empty last line, while blank lines inside the text are kept.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace tsln::test
