// The check a database passes before its first write: that it was not cut
// short. A file cut at a page boundary still opens, but its definitions,
// index roots and long values may name pages past its end, and a write that
// grows the file would give those numbers to new pages: data of two owners
// on one page. Run in the first change of a page writer, under the writer
// lock (PageWriter::setFirstChangeCheck(), set in database_write.cpp), so
// that no other writer changes the file while it is read.
//
// Invariant: cheap where the file shows no sign of it. The free-page map
// names every page in use; where it names the page after the last in use
// and a later one free, the file may have lost pages it had, and only then
// is the whole file checked (checker.h), once: a fault that names a page
// past the end refuses the write.
#pragma once

#include "jet/db/database_impl.h"

namespace jet {

//! CorruptError (naming the fault) when the file was cut short.
void refuseWritesIfCutShort(const Database::Impl& db);

} // namespace jet
