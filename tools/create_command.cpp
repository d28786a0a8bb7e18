// `jet create FILE`: a new, empty Jet 4 database.
#include "command.h"

#include "jet/database.h"

#include <iostream>

namespace jettool {

namespace {

// Turns a single path argument into a new database file and prints nothing on success. What create
// returns is not kept, because no tables or rows are added here. The global options have no name
// in the signature, so a password given to the tool has no effect on the new file.
int runCreate(const std::vector<std::string>& args, const GlobalOptions&)
{
    const ParsedArgs parsed = parseArgs(args, {});
    if (parsed.positional.size() != 1)
        throw UsageFailure("expects exactly one FILE");
    jet::Database::create(parsed.positional[0]);
    return 0;
}

const bool registered = registerCommand(
    {"create", "create FILE", "make a new, empty Jet 4 (Access 2000) database",
     "The file must not exist. It gets the system tables Jet gives every new\n"
     "database (MSysObjects, MSysACEs, MSysQueries, MSysRelationships) and no\n"
     "user tables; add them with `jet sql FILE \"CREATE TABLE ...\"`.\n",
     runCreate});

} // namespace

} // namespace jettool
