// Column values from the text forms `jet dump` prints (value_json.h), for
// `jet import`: numbers as written, currency and decimals as decimal text,
// dates "YYYY-MM-DD HH:MM:SS[.mmm]", binary and OLE as hex, GUIDs as
// xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, booleans true/false, text as is.
// The forms themselves are jet/base/value_text.h's.
//
// Invariant: a text that is not a valid form for the column is refused with
// a ConstraintError naming the column and the text; nothing is guessed.
#pragma once

#include "jet/schema.h"
#include "jet/value.h"

#include <string_view>

namespace jettool {

jet::Value parseValueText(const jet::ColumnDef& column, std::string_view text);

} // namespace jettool
