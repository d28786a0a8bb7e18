// Column values in the canonical JSON forms of `jet dump` (the forms the
// oracle dumper prints): shortest round-trip numbers, currency with four
// decimals, decimals with the column's scale, dates as "YYYY-MM-DD
// HH:MM:SS[.mmm]", binary as lowercase hex, GUIDs as 8-4-4-4-12 hex.
#pragma once

#include "json_writer.h"

#include "jet/schema.h"
#include "jet/value.h"

#include <string>

namespace jettool {

void writeValueJson(JsonWriter& out, const jet::Value& value, const jet::ColumnDef& column);

//! The text forms on their own (also used by `jet schema` and tests).
std::string formatDouble(double d);
std::string formatSingle(float f);
std::string formatCurrency(int64_t scaled);
std::string formatDecimal(const jet::Decimal& d, int scale);
std::string formatDateTime(double days);
std::string formatGuid(const jet::Guid& g);

} // namespace jettool
