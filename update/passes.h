// The walks over a table that the stages are made of.
//
// Every pass takes the walked cursor's record count once, before its first
// record, and handles exactly that many records. At the start of each record,
// before anything else, it runs the window's event pump once (startRecord());
// between appending or opening a row and posting it no event is handled. Each
// row is posted before the next record.
#pragma once

#include "update/run_host.h"

#include <span>
#include <string_view>

namespace update {

// Thrown at the start of a record when the user asked to end the program
// during the run. Not a failure: the run returns quietly. Deliberately not a
// std::exception, so that the failure guards of stages 7 and 8 let it pass.
struct RunStopped {};

//! Runs the event pump; throws RunStopped if an event handled there asked to
//! end the program.
void startRecord(RunHost& host);

struct CopiedColumn {
    std::string_view name;
    bool onlyWhenNotEmpty = false;  // skipped when the source text is empty
};

//! The copy-missing pass: for every record of `source` whose key (the texts of
//! the one or two key columns, "a" or "a;b") `target` lacks, appends a row to
//! `target` with the copied columns, in their order, and posts it. Rows already
//! in `target`, those appended earlier in this pass included, are not touched.
void copyMissing(RunHost& host, data::TableCursor& source, data::TableCursor& target,
                 std::string_view keyFields, std::span<const CopiedColumn> columns);

//! The append-all pass: appends every record of `source` to `target` with the
//! copied columns, without any key test.
void appendAll(RunHost& host, data::TableCursor& source, data::TableCursor& target,
               std::span<const std::string_view> columns);

} // namespace update
