// Literals of a statement turned into column values, by the column's type.
//
// The rules, as Jet applies them to literals in INSERT, UPDATE and WHERE:
//  - NULL is Null for every column;
//  - a number fits a numeric column exactly or is refused: whole numbers for
//    Byte (0..255), Integer (16-bit) and Long (32-bit); Currency keeps four
//    decimals (more are refused, not rounded); Decimal keeps the column's
//    scale; Single and Double take any number; Yes/No takes 0 (No) or any
//    other number (Yes);
//  - TRUE/FALSE fit Yes/No and the numeric columns (-1 and 0, as Jet has them);
//  - 'text' fits Text and Memo columns, and a GUID column in {xxxxxxxx-...} form;
//  - #date# fits Date/Time columns.
// Anything else is refused with a ConstraintError that names the column.
#pragma once

#include "jet/schema.h"
#include "jet/sql/sql_parser.h"
#include "jet/value.h"

namespace jet {

Value literalToValue(const sql::Literal& literal, const ColumnDef& column);

} // namespace jet
