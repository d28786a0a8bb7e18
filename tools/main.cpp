// The `jet` command-line tool: inspects, checks and changes Access databases.
// Commands register themselves (command.h); this file parses the command
// line with CLI11 and dispatches.
//   jet [--password PW] COMMAND ARGS...      jet COMMAND --help      jet --help
// Exit codes: 0 success, 1 a bad file or a refused change (also any failure
// of the standard library a command lets through), 2 bad usage.
//
// Start-up is most of a small command's time, so only the commands named on
// the command line declare their options (building them all costs more than
// opening a database); the others are there by name and summary, which is
// all `jet --help` shows, and CLI11 picks a subcommand by its exact name
// only, so an undeclared one can never be the one run.
#include "command.h"

#include "jet/errors.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#ifndef ZELK_VERSION
#define ZELK_VERSION "unknown"
#endif

namespace {

const char* const kPasswordHelp =
    "the database password of a file that has one; also taken from the JET_PASSWORD "
    "environment variable, or asked for on a terminal (a password on the command line "
    "is visible to every user of the machine)";

// True when one of the arguments is exactly name.
bool named(const char* name, int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Inspects, checks, exports and changes Microsoft Access (Jet 4) databases.", "jet"};
    app.set_version_flag("--version", std::string("jet (ZELK_UPD) ") + ZELK_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    jettool::GlobalOptions global;
    app.add_option("--password", global.password, kPasswordHelp)->envname("JET_PASSWORD");

    std::vector<jettool::Command> sorted = jettool::commands();
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    std::vector<std::pair<CLI::App*, const jettool::Command*>> subcommands;
    for (const auto& c : sorted) {
        CLI::App* sub = app.add_subcommand(c.name, c.summary);
        if (c.help && *c.help)
            sub->footer(c.help);
        if (named(c.name, argc, argv))
            c.declare(*sub);
        subcommands.emplace_back(sub, &c);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    global.passwordGiven = app.count("--password") > 0 || !global.password.empty();

    const jettool::Command* command = nullptr;
    for (const auto& [sub, c] : subcommands) {
        if (sub->parsed())
            command = c;
    }
    if (!command)
        return 2;
    try {
        return command->run(global);
    } catch (const jettool::UsageFailure& e) {
        std::cerr << "jet " << command->name << ": " << e.what() << '\n'
                  << "Run with --help for more information.\n";
        return 2;
    } catch (const jet::Error& e) {
        std::cerr << "jet: " << e.what() << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << "jet: out of memory\n";
        return 1;
    } catch (const std::exception& e) {
        // The last resort: a failure of the standard library a command did
        // not turn into a jet::Error still gets a message and exit 1.
        std::cerr << "jet " << command->name << ": " << e.what() << '\n';
        return 1;
    }
}
