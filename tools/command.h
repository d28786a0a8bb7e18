// The `jet` tool's commands: each command file registers itself here, so a
// new command is a new file and main.cpp needs no change. Arguments are
// parsed by CLI11: a command declares its positionals and options on its
// own subcommand (binding them to its own variables), so every command gets
// the same --help, the same errors and the same exit codes.
//
// Contract of a command's run(): it returns the exit code (0 success, 1 a bad
// file or a refused change); it throws UsageFailure for bad usage (exit 2)
// and lets jet::Error through (exit 1, message on stderr).
#pragma once

#include "jet/database.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace jettool {

struct UsageFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct GlobalOptions {
    std::string password;   // --password PW, or JET_PASSWORD
    bool passwordGiven = false;
};

struct Command {
    const char* name;
    const char* summary;    // one line for the command list
    const char* help;       // the text after the options in `jet COMMAND --help`
    //! Declares the command's positionals and options on its subcommand.
    void (*declare)(CLI::App& command);
    int (*run)(const GlobalOptions& global);
};

//! Adds a command to the tool (call from a static initialiser).
bool registerCommand(const Command& command);
const std::vector<Command>& commands();

//! `; did you mean "X"?` naming the one of names that equals wanted but
//! for letter case, or else the nearest within two edits; empty when none.
std::string didYouMean(const std::vector<std::string>& names, const std::string& wanted);

//! Opens a database for reading with the global options (password).
std::unique_ptr<jet::Database> openForReading(const std::string& path, const GlobalOptions& global);
//! Opens a database for a change with the global options (password).
std::unique_ptr<jet::Database> openForWriting(const std::string& path, const GlobalOptions& global);

} // namespace jettool
