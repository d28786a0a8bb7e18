// `jet demo DIR`: the demo pair newzelk.mdb and zelk.mdb (demo_data.h).
#include "command.h"
#include "demo_data.h"

#include <iostream>

namespace jettool {

namespace {

// Takes one folder name and leaves the work to makeDemoPair, which also checks for files already
// there. The global options are in the signature only because Command::run requires them; they
// have no effect on the two files.
int runDemo(const std::vector<std::string>& args, const GlobalOptions&)
{
    const ParsedArgs parsed = parseArgs(args, {});
    if (parsed.positional.size() != 1)
        throw UsageFailure("expects exactly one DIR");
    makeDemoPair(parsed.positional[0]);
    // Reached only when both files are complete, since makeDemoPair reports a failure by throwing.
    std::cout << "made " << parsed.positional[0] << "/newzelk.mdb and " << parsed.positional[0] << "/zelk.mdb\n";
    return 0;
}

const bool registered = registerCommand(
    {"demo", "demo DIR", "make the demo pair DIR/newzelk.mdb (delivered) and DIR/zelk.mdb (the user's)",
     "Both files are new Jet 4 databases with the tables ZELK, DL, ZIP, PREF and\n"
     "TOTAL (and STATI in the delivered one), a few hundred rows of sample data,\n"
     "and the rows an update run looks for: ZELK record 59 \"Oberbaiern\", DL\n"
     "records with dok \"C\", PREF rows of the prefix \"SM\", keys with apostrophes\n"
     "and non-ASCII letters, and a key missing twice. Neither file may exist.\n",
     runDemo});

} // namespace

} // namespace jettool
