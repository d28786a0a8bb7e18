// Command registry and the database openings every command shares.
//
// A database with a password is opened with the one given by --password or
// the JET_PASSWORD environment variable; with neither, and standard input a
// terminal, the tool asks for it without echo (a password on the command
// line is visible to every user of the machine in the process list).
#include "command.h"

#include "jet/errors.h"

#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace jettool {

namespace {

std::vector<Command>& registry()
{
    static std::vector<Command> all;
    return all;
}

// Asks for the password on the terminal with echo off; false when standard
// input is no terminal (or closed).
bool promptPassword(const std::string& path, std::string& password)
{
    if (!::isatty(STDIN_FILENO))
        return false;
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0)
        return false;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::cerr << "password for " << path << ": " << std::flush;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    const bool got = static_cast<bool>(std::getline(std::cin, password));
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << '\n';
    return got;
}

std::unique_ptr<jet::Database> open(const std::string& path, const GlobalOptions& global, jet::OpenOptions options)
{
    options.password = global.password;
    try {
        return jet::Database::open(path, options);
    } catch (const jet::PasswordError&) {
        if (global.passwordGiven || !promptPassword(path, options.password))
            throw;
    }
    return jet::Database::open(path, options);
}

} // namespace

bool registerCommand(const Command& command)
{
    registry().push_back(command);
    return true;
}

const std::vector<Command>& commands() { return registry(); }

std::unique_ptr<jet::Database> openForReading(const std::string& path, const GlobalOptions& global)
{
    jet::OpenOptions options;
    options.readOnly = true;
    // The tool's reads are scans: a small cache keeps memory low at no cost.
    options.cachePages = 256;
    return open(path, global, options);
}

std::unique_ptr<jet::Database> openForWriting(const std::string& path, const GlobalOptions& global)
{
    return open(path, global, jet::OpenOptions{});
}

} // namespace jettool
