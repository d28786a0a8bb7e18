// Re-pointing the cursors from one table to another between stages.
//
// Both switches close and reopen the connections concerned, in a fixed order,
// so that the cursors fetch the new table afresh. A failing step throws and
// leaves what the earlier steps did (a cursor closed, a connection off).
#pragma once

#include "update/run_host.h"

#include <string_view>

namespace update {

//! `old` alone to `table`: ADOold off, close old, set its table, ADOold on, open old.
void switchOld(const RunComponents& c, std::string_view table);

//! Both cursors to `table`: ADOnew off, ADOold off, close old, close new, set
//! old's then new's table, ADOnew on, ADOold on, open old, open new.
void switchBoth(const RunComponents& c, std::string_view table);

//! Points both cursors at the ZELK tables, as the window's activation handler
//! does, before stage 1. A cursor already open on "zelk" is left as it is (its
//! rows and position stay), so a normal first run re-fetches nothing; `old`'s
//! filter is switched off, should a failed run have left it on.
void pointAtZelk(const RunComponents& c);

} // namespace update
