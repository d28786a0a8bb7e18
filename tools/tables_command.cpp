// `jet tables FILE`: the user tables, one a line, in catalog order.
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
    for (const auto& name : db->tableNames())
        std::cout << name << '\n';
    return 0;
}

const bool registered = registerCommand({"tables", "list the user tables, one a line",
                                         "System and linked tables are left out.\n", declareTables, runTables});

} // namespace

} // namespace jettool
