// Column values in the canonical JSON forms of `jet dump` (the forms the
// oracle dumper prints): shortest round-trip numbers, currency with four
// decimals, decimals with the column's scale, dates as "YYYY-MM-DD
// HH:MM:SS[.mmm]", binary as lowercase hex, GUIDs as 8-4-4-4-12 hex. The
// text forms are jet/base/value_text.h's; this adds JSON's spelling.
#pragma once

#include "json_writer.h"

#include "jet/schema.h"
#include "jet/value.h"

#include <string>

namespace jettool {

void writeValueJson(JsonWriter& out, const jet::Value& value, const jet::ColumnDef& column);

//! The JSON numbers of a Double and a Single: JSON strings for NaN and the
//! infinities, "0" for either zero (also used by `jet schema` and tests).
std::string formatDouble(double d);
std::string formatSingle(float f);


} // namespace jettool
