// `jet create FILE`: a new, empty Jet 4 database.
#include "command.h"

#include "jet/database.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace jettool {

namespace {

// Hands the one positional argument to Database::create; the parser stores it in this variable
// before the run function reads it.
std::string file;

void declareCreate(CLI::App& command) { command.add_option("FILE", file, "the new database")->required(); }

int runCreate(const GlobalOptions&)
{
    jet::Database::create(file);
    return 0;
}

// The initialiser exists for its side effect: it adds the command to the tool's list during static
// initialisation.
const bool registered = registerCommand(
    {"create", "make a new, empty Jet 4 (Access 2000) database",
     "The file must not exist. It gets the system tables Jet gives every new\n"
     "database (MSysObjects, MSysACEs, MSysQueries, MSysRelationships) and no\n"
     "user tables; add them with `jet sql FILE \"CREATE TABLE ...\"`.\n",
     declareCreate, runCreate});

} // namespace

} // namespace jettool
