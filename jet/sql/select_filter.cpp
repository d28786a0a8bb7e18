// The WHERE of a SELECT applied to a row (see select_filter.h).
#include "jet/sql/select_filter.h"

#include "jet/errors.h"
#include "jet/sql/select_eval.h"

namespace jet::sql {
namespace {

// Decides whether a row meets the WHERE by walking the tree of predicates with a third value for
// unknown. evaluate() calls itself for AND, OR and NOT and passes the leaves to compareValues() or
// to like(), in() and between(), which fetch their values through operandValue(). Unknown is
// carried up the tree, and only selects() at the top turns it into a plain no.
enum class Truth { False, True, Unknown };

Truth truthOf(bool b) { return b ? Truth::True : Truth::False; }

// Unknown stays as it is, so a NOT cannot make a row with a Null appear.
Truth negate(Truth t, bool negated)
{
    if (!negated || t == Truth::Unknown)
        return t;
    return t == Truth::True ? Truth::False : Truth::True;
}

bool compares(int c, Comparison comparison)
{
    switch (comparison) {
    case Comparison::Equal: return c == 0;
    case Comparison::NotEqual: return c != 0;
    case Comparison::Less: return c < 0;
    case Comparison::LessOrEqual: return c <= 0;
    case Comparison::Greater: return c > 0;
    case Comparison::GreaterOrEqual: return c >= 0;
    }
    return false;
}

Truth evaluate(const BoundPredicate& p, const Row& row);

Truth like(const BoundPredicate& p, const Row& row)
{
    // The reference stays good after the temporary ScaledValue is gone, as it points into the row
    // or the predicate.
    const Value& v = operandValue(p.left, row).value;
    if (isNull(v))
        return Truth::Unknown;
    if (const auto* s = std::get_if<std::string>(&v))
        return negate(truthOf(likeMatches(*s, p.pattern)), p.negated);
    // A whole number is matched by its decimal digits: 120 is LIKE '1*'.
    if (const auto* n = std::get_if<int64_t>(&v))
        return negate(truthOf(likeMatches(std::to_string(*n), p.pattern)), p.negated);
    throw ConstraintError("Data type mismatch: LIKE compares texts and whole numbers only");
}

Truth in(const BoundPredicate& p, const Row& row)
{
    const ScaledValue left = operandValue(p.left, row);
    if (isNull(left.value))
        return Truth::Unknown;
    bool unknown = false;
    for (const BoundOperand& v : p.values) {
        const auto c = compareValues(left, operandValue(v, row));
        // A match decides at once, whatever Nulls stand in the list.
        if (c && *c == 0)
            return negate(Truth::True, p.negated);
        unknown = unknown || !c;
    }
    // A Null in the list might have been the match: 5 IN (1, Null) is unknown, and so is 5 NOT IN
    // (1, Null).
    return unknown ? Truth::Unknown : negate(Truth::False, p.negated);
}

Truth between(const BoundPredicate& p, const Row& row)
{
    const ScaledValue v = operandValue(p.left, row);
    const auto low = compareValues(v, operandValue(p.values[0], row));
    const auto high = compareValues(v, operandValue(p.values[1], row));
    if (!low || !high)
        return Truth::Unknown;
    // Both ends belong to the range. With the bounds swapped, as in 5 BETWEEN 10 AND 1, no value
    // fits.
    return negate(truthOf(*low >= 0 && *high <= 0), p.negated);
}

Truth evaluate(const BoundPredicate& p, const Row& row)
{
    switch (p.kind) {
    case Predicate::Kind::And:
    case Predicate::Kind::Or: {
        // The value that decides alone: false for AND, true for OR.
        const Truth decisive = p.kind == Predicate::Kind::And ? Truth::False : Truth::True;
        const Truth a = evaluate(p.children[0], row);
        // The right side is then not evaluated, so a type mismatch there is not raised for this
        // row.
        if (a == decisive)
            return a;
        const Truth b = evaluate(p.children[1], row);
        if (b == decisive)
            return b;
        // Neither side was decisive: unknown if either is unknown, else the opposite of the
        // decisive value, which is true for AND and false for OR.
        return a == Truth::Unknown || b == Truth::Unknown ? Truth::Unknown : negate(decisive, true);
    }
    case Predicate::Kind::Not: return negate(evaluate(p.children[0], row), true);
    case Predicate::Kind::Compare: {
        const auto c = compareValues(operandValue(p.left, row), operandValue(p.values[0], row));
        return c ? truthOf(compares(*c, p.comparison)) : Truth::Unknown;
    }
    case Predicate::Kind::Like: return like(p, row);
    // Gives true or false, never unknown, even for a Null.
    case Predicate::Kind::IsNull: return negate(truthOf(isNull(operandValue(p.left, row).value)), p.negated);
    case Predicate::Kind::In: return in(p, row);
    case Predicate::Kind::Between: return between(p, row);
    }
    return Truth::Unknown;
}

} // namespace

ScaledValue operandValue(const BoundOperand& operand, const Row& row)
{
    // The result refers to the row or the operand and copies neither, so both must outlive it. The
    // row needs a value at the column's position.
    return ScaledValue{operand.column ? row[*operand.column] : operand.constant, operand.scale};
}

bool selects(const BoundPredicate& where, const Row& row) { return evaluate(where, row) == Truth::True; }

} // namespace jet::sql
