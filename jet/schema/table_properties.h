// The properties blob of a table (MSysObjects.LvProp), where Access keeps
// what the table definition has no field for, among them a column's
// "Required" (the NOT NULL of a statement). Layout (Jet 4, checked against
// tables Access wrote):
//
//   "MR2\0"
//   chunks, each: u32 length (itself included), u16 type, then
//     type 0x0080: the names the other chunks refer to, each u16 byte length + UCS-2
//     type 0x0000 (the table), 0x0001 (a column), 0x0002 (an index):
//       u32 header length (itself included), u16 name byte length, name (UCS-2),
//       then properties, each: u16 length (itself included), u8 flags
//       (0x01: a DDL property), u8 type (1 Yes/No, ...), u16 name index,
//       u16 value length, value.
#pragma once

#include "jet/value.h"

#include <string>
#include <vector>

namespace jet {

//! The blob with a Required = Yes property added for each column; `existing`
//! may be empty (no blob yet). CorruptError when `existing` is no properties blob.
Bytes withRequiredColumns(const Bytes& existing, const std::vector<std::string>& columns);

//! Names of the columns that the blob marks Required = Yes (for tests and checks).
std::vector<std::string> requiredColumns(const Bytes& blob);

} // namespace jet
