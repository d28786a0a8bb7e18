// `jet demo DIR`: the demo pair newzelk.mdb and zelk.mdb (demo_data.h).
#include "command.h"
#include "demo_data.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace jettool {

namespace {

// Passes the folder named on the command line to makeDemoPair, which makes the pair and throws
// when it cannot; the parser fills this variable before the run function reads it.
std::string dir;

void declareDemo(CLI::App& command) { command.add_option("DIR", dir, "the folder for the pair")->required(); }

int runDemo(const GlobalOptions&)
{
    makeDemoPair(dir);
    // Reached only when both databases were made, since a failure leaves makeDemoPair as an
    // exception.
    std::cout << "made " << dir << "/newzelk.mdb and " << dir << "/zelk.mdb\n";
    return 0;
}

const bool registered = registerCommand(
    {"demo", "make the demo pair DIR/newzelk.mdb (delivered) and DIR/zelk.mdb (the user's)",
     "Both files are new Jet 4 databases with the tables ZELK, DL, ZIP, PREF and\n"
     "TOTAL (and STATI in the delivered one), a few hundred rows of sample data,\n"
     "and the rows an update run looks for: ZELK record 59 \"Oberbaiern\", DL\n"
     "records with dok \"C\", PREF rows of the prefix \"SM\", keys with apostrophes\n"
     "and non-ASCII letters, and a key missing twice. Neither file may exist.\n",
     declareDemo, runDemo});

} // namespace

} // namespace jettool
