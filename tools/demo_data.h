// The demo pair: a delivered newzelk.mdb and a user's zelk.mdb shaped like
// the fixture pair the update is tested on (same tables, columns and
// indexes; a few hundred rows of plausible data with the rows the update
// cares about), made with the engine's own create, statements and inserts.
// The data is fixed: every run makes the same rows.
#pragma once

#include <string>

namespace jettool {

//! Makes DIR/newzelk.mdb and DIR/zelk.mdb; DIR is created when missing.
//! Neither file may exist yet (jet::IoError otherwise).
void makeDemoPair(const std::string& dir);

} // namespace jettool
