// `jet tables FILE`: the user tables, one a line, in catalog order. A file
// without user tables prints no line; a note on stderr says so (exit 0).
#include "command.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace jettool {

namespace {

std::string file;

void declareTables(CLI::App& command) { command.add_option("FILE", file, "the database")->required(); }

int runTables(const GlobalOptions& global)
{
    auto db = openForReading(file, global);
    // The note goes to stderr: a script reading the list gets no line.
    const std::vector<std::string> names = db->tableNames();
    if (names.empty())
        std::cerr << "jet tables: " << db->path() << " has no user tables\n";
    for (const auto& name : names)
        std::cout << name << '\n';
    return 0;
}

const bool registered = registerCommand({"tables", "list the user tables, one a line",
                                         "System and linked tables are left out. A file without user tables\n"
                                         "prints no line and a note on stderr (exit 0).\n", declareTables, runTables});

} // namespace

} // namespace jettool
