// The file names `jet export --all` gives the tables it writes into one
// directory: the table's name made safe, then the format's extension.
//
// A byte is written as %XX (two upper-case hex digits) when it is a control
// character (below 0x20, or 0x7F), a slash or backslash, a percent sign (so
// the mapping can be undone and two names never meet), or a dot before the
// first byte kept as it is (so no name is ".", "..", or hidden). Everything else, UTF-8 included, stays.
// A name whose file name equals an earlier one's but for letter case (which
// a case-insensitive file system would merge) gets ~2, ~3 ... before the
// extension, in the order given. Every result is one path component.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace jettool {

//! The safe form of one table name (no extension).
std::string safeFileStem(std::string_view tableName);

//! One file name a table, in the same order: safeFileStem(), the ~N that
//! keeps them apart under letter case, then "." and extension.
std::vector<std::string> exportFileNames(const std::vector<std::string>& tableNames, std::string_view extension);

} // namespace jettool
