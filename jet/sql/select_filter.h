// The WHERE of a planned SELECT (select_plan.h) applied to one row, in
// Jet's three-valued logic: a comparison with Null is unknown, NOT unknown
// is unknown, false AND unknown is false, true OR unknown is true; a row is
// selected only when the condition is true.
#pragma once

#include "jet/sql/select_eval.h"
#include "jet/sql/select_plan.h"
#include "jet/value.h"

namespace jet::sql {

bool selects(const BoundPredicate& where, const Row& row);

//! The operand's value in the row (its column's, or the constant).
ScaledValue operandValue(const BoundOperand& operand, const Row& row);

} // namespace jet::sql
