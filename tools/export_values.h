// The text of one column value in `jet export`: the data layer's forms
// (jet/base/value_text.h), or the forms mdb-export prints.
//
// Data layer forms: whole numbers in digits; floats the shortest text that
// reads back the same; currency and decimals exact, without trailing zero
// decimals; booleans True/False; date/times "YYYY-MM-DD HH:MM:SS[.mmm]" (the
// time left out at midnight); GUIDs "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
// binary and OLE as lowercase hex; text as it is.
//
// mdb-export's forms (mdbtools 1.0, its defaults): booleans 1/0; currency
// with four decimals; floats as printf's %.15g (Double) or %.8g (Single);
// an empty text as nothing, like Null; date/times as
// "%m/%d/%y %H:%M:%S" with the seconds rounded; numeric with the column's
// scale; GUIDs braced. Binary and OLE stay hex (mdb-export writes the raw
// bytes by default, which no CSV reader can take back).
//
// Invariant: nothing is appended for a Null; callers tell Null apart.
#pragma once

#include "jet/schema.h"
#include "jet/value.h"

#include <string>

namespace jettool {

enum class ValueForms { DataLayer, Mdbtools };

//! Appends the value's text (nothing for Null).
void appendValueText(std::string& out, const jet::Value& value, const jet::ColumnDef& column, ValueForms forms);

//! True for the column types mdb-export puts in quotes: text, memo,
//! date/time, GUID, binary and OLE.
bool mdbtoolsQuotes(jet::ColumnType type);

} // namespace jettool
