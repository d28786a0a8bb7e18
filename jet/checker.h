// The structural check of a database (`jet check`): reads every table and
// every index completely and lists each way the file breaks the engine's
// invariants (numbered in checker.cpp). An empty list means the file is
// sound as far as those invariants go.
#pragma once

#include "jet/database.h"

#include <string>
#include <vector>

namespace jet {

struct CheckResult {
    std::vector<std::string> problems;
    std::vector<std::string> warnings;  // sound, but worth knowing (a file near its size limit)
    size_t tables = 0;          // tables checked
    size_t indexes = 0;         // real indexes checked
    size_t keysCompared = 0;    // index entries whose key was recomputed from the row
    size_t textKeysCompared = 0;  // of those, entries of indexes with a text column
    bool ok() const { return problems.empty(); }
};

//! Checks every local table (user and system) of the open database. Never
//! throws for what it finds in the file; each finding is a problem.
CheckResult checkDatabase(const Database& db);

} // namespace jet
