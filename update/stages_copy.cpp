// Stages 1, 4 and 6: the key-matched copies of ZELK, ZIP and PREF.
#include "update/stages.h"

#include "update/passes.h"

#include <array>

namespace update {

void copyZelk(RunHost& host, const RunComponents& c)
{
    static constexpr std::array<CopiedColumn, 8> kColumns = {{
        {"regione"}, {"nazione"}, {"call"}, {"qth"}, {"data"}, {"anno"}, {"conf"}, {"pref"},
    }};
    copyMissing(host, c.newCursor, c.old, "regione", kColumns);
}

void copyZip(RunHost& host, const RunComponents& c)
{
    static constexpr std::array<CopiedColumn, 5> kColumns = {{
        {"pfx"}, {"zip_i"}, {"zip_f"}, {"regnr"}, {"regnm"},
    }};
    // Rows are matched on pfx and zip_i together, so two ZIP rows with the same pfx but different
    // zip_i have different keys.
    copyMissing(host, c.newCursor, c.old, "pfx;zip_i", kColumns);
}

// Runs on the PREF cursors that rewriteSmPrefixes has just used, with no switch between, so it
// relies on that stage having turned the SM filter off again.
void copyPref(RunHost& host, const RunComponents& c)
{
    static constexpr std::array<CopiedColumn, 6> kColumns = {{
        {"pref"},
        {"stpref", true},
        {"regnr"},
        {"regnm", true},
        {"country"},
        {"search", true},
    }};
    copyMissing(host, c.newCursor, c.old, "pref", kColumns);
}

} // namespace update
