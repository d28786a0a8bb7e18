// `jet check FILE`: the structural check (jet/checker.h). Prints each problem
// on a line and exits 1, or prints "ok" and exits 0.
#include "command.h"

#include "jet/checker.h"

#include <iostream>

namespace jettool {

namespace {

// Opens one file read-only, runs the checker over it and turns the result into an exit code. Bad
// usage leaves as an exception before the file is opened, and errors from opening or checking are
// not caught here. A returned 1 therefore means that the check ran to its end and found at least
// one problem.
int runCheck(const std::vector<std::string>& args, const GlobalOptions& global)
{
    // The empty list means that this command has no options of its own, so an argument such as
    // "--all" is refused as unknown.
    const ParsedArgs parsed = parseArgs(args, {});
    if (parsed.positional.size() != 1)
        throw UsageFailure("expects exactly one FILE");
    auto db = openForReading(parsed.positional[0], global);
    const jet::CheckResult result = jet::checkDatabase(*db);
    if (result.ok()) {
        std::cout << "ok\n";
        return 0;
    }
    for (const std::string& problem : result.problems)
        std::cout << problem << '\n';
    return 1;
}

const bool registered = registerCommand(
    {"check", "check FILE", "check the file's structure: usage maps, rows, long values, indexes",
     "Reads every table and index completely and checks that every data page of a\n"
     "table is in its usage map and back, every row decodes with its long values,\n"
     "the row counts are right, and every index holds exactly one entry per row,\n"
     "in key order, each key equal to the one its row gives. Prints each problem\n"
     "found and exits 1, or prints \"ok\" and exits 0.\n",
     runCheck});

} // namespace

} // namespace jettool
