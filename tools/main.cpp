// The `jet` command-line tool: inspects, checks and changes Jet 4 databases.
// Commands register themselves (command.h); this file only dispatches.
//   jet [--password PW] COMMAND ARGS...      jet COMMAND --help      jet --help
// Exit codes: 0 success, 1 a bad file or a refused change, 2 bad usage.
#include "command.h"

#include "jet/errors.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Splits the command line into global options and the rest, looks up the first remaining word
// among the registered commands and runs the match with the words after it. Usage and help text
// are built from the same command records. A usage failure, an engine error or exhausted memory
// becomes a message on standard error and an exit code.
void printUsage(std::ostream& out)
{
    out << "usage: jet [--password PW] COMMAND ARGS...\n"
           "       jet COMMAND --help\n"
           "commands:\n";
    std::vector<jettool::Command> sorted = jettool::commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    for (const auto& c : sorted)
        out << "  " << c.synopsis << "\n      " << c.summary << '\n';
    out << "options:\n"
           "  --password PW   the database password of a file that has one\n";
}

void printCommandHelp(const jettool::Command& c, std::ostream& out)
{
    out << "usage: jet [--password PW] " << c.synopsis << "\n" << c.summary << "\n";
    if (c.help && *c.help)
        out << '\n' << c.help;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    jettool::GlobalOptions global;
    std::vector<std::string> rest;
    bool help = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // Both options are taken out wherever they stand, even after the command name: "dump a.mdb
        // --password x" leaves "dump" and "a.mdb" in rest. A command therefore never sees them
        // among its arguments.
        if (args[i] == "--help" || args[i] == "-h") {
            help = true;
        } else if (args[i] == "--password") {
            if (i + 1 >= args.size()) {
                std::cerr << "jet: --password needs a value\n";
                return 2;
            }
            // The increment consumes the value, so a password that looks like an option, such as
            // "--help", is taken as it stands.
            global.password = args[++i];
            global.passwordGiven = true;
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.empty()) {
        // Requested help goes to standard output with code 0; a missing command prints the same
        // text to standard error with code 2.
        printUsage(help ? std::cout : std::cerr);
        return help ? 0 : 2;
    }
    const jettool::Command* command = nullptr;
    for (const auto& c : jettool::commands()) {
        if (rest[0] == c.name)
            command = &c;
    }
    if (!command) {
        std::cerr << "jet: unknown command \"" << rest[0] << "\"\n";
        printUsage(std::cerr);
        return 2;
    }
    // Tested after the lookup, so --help with an unknown command still ends with code 2.
    if (help) {
        printCommandHelp(*command, std::cout);
        return 0;
    }
    try {
        return command->run(std::vector<std::string>(rest.begin() + 1, rest.end()), global);
    } catch (const jettool::UsageFailure& e) {
        std::cerr << "jet " << command->name << ": " << e.what() << '\n';
        std::cerr << "usage: jet [--password PW] " << command->synopsis << '\n';
        return 2;
    } catch (const jet::Error& e) {
        std::cerr << "jet: " << e.what() << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "jet: out of memory\n";
        return 1;
    }
}
