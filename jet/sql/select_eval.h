// Values compared as a SELECT compares them: the conditions of WHERE, the
// order of ORDER BY, the keys of GROUP BY and LIKE's patterns.
//
// Rules (Jet's): texts compare by their collation key (text_collation.h),
// so letter case and trailing blanks are ignored, as WHERE col = 'text'
// of UPDATE and DELETE does; numbers of any kind compare by value (a Yes is
// -1); dates by their days, GUIDs and binary by their bytes. A comparison
// with Null is unknown, so it selects no row, and NOT of unknown stays
// unknown. Values of kinds that do not compare (a text and a number) are a
// ConstraintError ("type mismatch").
//
// Order: Null first, then as compared; Decimals carry their column's scale.
#pragma once

#include "jet/sql/select_query.h"
#include "jet/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace jet::sql {

//! A value with the scale its Decimal has (0 for every other kind).
struct ScaledValue {
    const Value& value;
    unsigned scale = 0;
};

//! Below, equal or above zero; nullopt when either is Null.
std::optional<int> compareValues(ScaledValue a, ScaledValue b);

//! A number of any kind as one (a Yes is -1); ConstraintError for a value
//! that is no number (the SUM or AVG of a text).
long double numericValue(ScaledValue v);

//! compareValues() for sorting: Null before everything, Nulls equal.
int orderValues(ScaledValue a, ScaledValue b);

//! Bytes equal exactly for values compareValues() finds equal (texts by
//! their collation key), for grouping.
void appendGroupKey(ScaledValue v, std::string& out);

//! Access's LIKE: * any run, ? one character, # one digit, [abc] and [a-z]
//! one of a list, [!abc] one not in it; letter case ignored. A character
//! list left unclosed is a SqlError.
bool likeMatches(std::string_view text, std::string_view pattern);

//! What a literal is as a value of its own (not taken as any column's
//! type): text, a whole number or Double, a date, a Yes/No, Null.
Value literalValue(const Literal& literal);

} // namespace jet::sql
