// `jet tables FILE`: the user tables, one a line, in catalog order.
#include "command.h"

#include <iostream>

namespace jettool {

namespace {

int runTables(const std::vector<std::string>& args, const GlobalOptions& global)
{
    const ParsedArgs parsed = parseArgs(args, {});
    if (parsed.positional.size() != 1)
        throw UsageFailure("expects exactly one FILE");
    auto db = openForReading(parsed.positional[0], global);
    for (const auto& name : db->tableNames())
        std::cout << name << '\n';
    return 0;
}

const bool registered = registerCommand({"tables", "tables FILE", "list the user tables, one a line",
                                         "System and linked tables are left out.\n", runTables});

} // namespace

} // namespace jettool
