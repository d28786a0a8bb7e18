// The `jet` tool's commands: each command file registers itself here, so a
// new command is a new file and main.cpp needs no change.
//
// Contract of a command's run(): it returns the exit code (0 success, 1 a bad
// file or a refused change); it throws UsageFailure for bad usage (exit 2)
// and lets jet::Error through (exit 1, message on stderr).
#pragma once

#include "jet/database.h"

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace jettool {

struct UsageFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct GlobalOptions {
    std::string password;   // --password PW
    bool passwordGiven = false;
};

struct Command {
    const char* name;
    const char* synopsis;   // e.g. "dump FILE [--table NAME]"
    const char* summary;    // one line for the command list
    const char* help;       // the text of `jet COMMAND --help` after the synopsis
    int (*run)(const std::vector<std::string>& args, const GlobalOptions& global);
};

//! Adds a command to the tool (call from a static initialiser).
bool registerCommand(const Command& command);
const std::vector<Command>& commands();

//! Opens a database for reading with the global options (password).
std::unique_ptr<jet::Database> openForReading(const std::string& path, const GlobalOptions& global);

//! Splits args into positional ones and the values of the named options
//! (each takes one value); an unknown option is a UsageFailure.
struct ParsedArgs {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    const std::string* option(const std::string& name) const;
};
ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions);

} // namespace jettool
