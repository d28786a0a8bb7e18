// Command registry and the database openings every command shares.
//
// A database with a password is opened with the one given by --password or
// the JET_PASSWORD environment variable; with neither, and standard input a
// terminal, the tool asks for it without echo (a password on the command
// line is visible to every user of the machine in the process list).
#include "command.h"

#include "jet/base/text.h"
#include "jet/errors.h"

#include <algorithm>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace jettool {

namespace {

// Holds the list of commands and gives the command files shared argument parsing and read-only
// opening. Registration happens in static initialisers of other files, whose order across files
// the language does not fix. The list is therefore a static inside a function, made at the first
// call, whichever file makes it.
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

// Edits (insert, delete, replace a byte) that turn a into b.
size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string didYouMean(const std::vector<std::string>& names, const std::string& wanted)
{
    // Two edits at most, fewer for short names (a one-letter name is near everything).
    const std::string folded = jet::foldName(wanted);
    const size_t kMostEdits = std::min<size_t>(2, folded.size() / 3);
    const std::string* best = nullptr;
    size_t bestEdits = kMostEdits + 1;
    for (const auto& name : names) {
        const size_t edits = editDistance(jet::foldName(name), folded);
        if (edits < bestEdits) {
            best = &name;
            bestEdits = edits;
        }
    }
    return best ? "; did you mean \"" + *best + "\"?" : std::string();
}

bool registerCommand(const Command& command)
{
    registry().push_back(command);
    // The result only gives a namespace-scope constant something to be initialised with, which is
    // what makes the call run at start-up.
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
