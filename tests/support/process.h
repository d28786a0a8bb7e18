// Running a program from a test: the program and its arguments as a list (no
// shell, so nothing needs quoting), stdout and stderr captured apart or
// together, the exit code given back; runJet for our own tool. Extra
// environment entries ("NAME=value") are added to the test's own environment
// for the child only.
#pragma once

#include "support/shared_paths.h"

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zelktest {

struct ProcessResult {
    int exitCode = -1; // -1: not started or ended by a signal; 127: not found
    std::string out;
    std::string err; // empty when stderr went along with stdout
};

enum class Stderr { Apart, WithStdout };

struct ProcessOptions {
    Stderr stderrTo = Stderr::Apart;
    std::vector<std::string> environment; // "NAME=value" entries added or replaced
};

namespace detail {

inline std::vector<std::string> environmentWith(const std::vector<std::string>& extra)
{
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const std::string& x : extra) {
            const size_t nameEnd = x.find('=');
            replaced = replaced ||
                       (nameEnd != std::string::npos && entry.compare(0, nameEnd + 1, x, 0, nameEnd + 1) == 0);
        }
        if (!replaced)
            entries.push_back(entry);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

inline std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Reads both pipes until both are closed (poll, so neither can fill up).
inline void drain(int outFd, int errFd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = errFd >= 0 ? 2 : 1;
    char buffer[8192];
    while (open > 0) {
        if (::poll(fds, errFd >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace detail

// Runs `program` (looked up on PATH when it has no slash) with `arguments`.
inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                                const ProcessOptions& options = {})
{
    ProcessResult result;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = detail::environmentWith(options.environment);
    std::vector<char*> argvPointers = detail::pointersTo(argv);
    std::vector<char*> envPointers = detail::pointersTo(env);

    const bool apart = options.stderrTo == Stderr::Apart;
    int outPipe[2];
    int errPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (apart && ::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // No test feeds a child's standard input: /dev/null, so that nothing
        // waits for a terminal (a password prompt, say).
        const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing >= 0)
            ::dup2(nothing, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(apart ? errPipe[1] : outPipe[1], STDERR_FILENO);
        ::execvpe(argvPointers[0], argvPointers.data(), envPointers.data());
        const char message[] = "cannot run the program\n";
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(127);
    }
    ::close(outPipe[1]);
    if (apart)
        ::close(errPipe[1]);
    if (child < 0) {
        ::close(outPipe[0]);
        if (apart)
            ::close(errPipe[0]);
        return result;
    }
    detail::drain(outPipe[0], apart ? errPipe[0] : -1, result.out, result.err);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Our `jet` tool, as the build placed it.
inline std::string jetProgram() { return (binDir() / "jet").string(); }

inline ProcessResult runJet(const std::vector<std::string>& arguments, const ProcessOptions& options = {})
{
    return runProcess(jetProgram(), arguments, options);
}

} // namespace zelktest
