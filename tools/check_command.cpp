// `jet check FILE`: the structural check (jet/checker.h). Prints each problem
// on a line and exits 1, or prints "ok" and exits 0; warnings (a file near
// its size limit, pages neither free nor in use) go to standard error either
// way.
#include "command.h"

#include "jet/checker.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace jettool {

namespace {

std::string file;

void declareCheck(CLI::App& command) { command.add_option("FILE", file, "the database")->required(); }

int runCheck(const GlobalOptions& global)
{
    auto db = openForReading(file, global);
    const jet::CheckResult result = jet::checkDatabase(*db);
    for (const std::string& warning : result.warnings)
        std::cerr << "warning: " << warning << '\n';
    if (result.ok()) {
        std::cout << "ok\n";
        return 0;
    }
    for (const std::string& problem : result.problems)
        std::cout << problem << '\n';
    return 1;
}

const bool registered = registerCommand(
    {"check", "check the file's structure: usage maps, rows, long values, indexes",
     "Reads every table and index completely and checks that every data page of a\n"
     "table is in its usage map and back, every row decodes with its long values,\n"
     "the row counts are right, and every index holds exactly one entry per row,\n"
     "in key order, each key equal to the one its row gives. Prints each problem\n"
     "found and exits 1, or prints \"ok\" and exits 0.\n",
     declareCheck, runCheck});

} // namespace

} // namespace jettool
