// Recursive-descent parser of SELECT (grammar in select_query.h). The
// condition's precedence: NOT binds tighter than AND, AND tighter than OR.
#include "jet/sql/select_query.h"

#include "jet/base/text.h"
#include "jet/errors.h"
#include "jet/sql/token_reader.h"

#include <charconv>

namespace jet::sql {
namespace {

// Turns the text of a SELECT into a Select tree, reading tokens from left to right through its
// TokenReader base. select() takes the clauses in their fixed order and leaves the WHERE to a
// chain of methods, one per level of precedence: condition() for OR, conjunction() for AND,
// negation() for NOT and parentheses, predicate() for a single test. All of them share the
// reader's position, so the order of the calls is the grammar itself.
class SelectParser : TokenReader {
public:
    explicit SelectParser(std::string_view text) : TokenReader(text) {}

    Select select()
    {
        Select s;
        expectWord("SELECT");
        // TOP is the keyword only with a number after it; otherwise the word is left for item(),
        // so a column of that name can still be selected.
        if (atWord("TOP") && peek(1).kind == TokenKind::Number) {
            take();
            s.top = count(take());
        }
        if (accept("*")) {
            s.allColumns = true;
        } else {
            do {
                s.items.push_back(item());
            } while (accept(","));
        }
        expectWord("FROM");
        s.table = name("table");
        if (acceptWord("WHERE"))
            s.where = condition();
        if (atWord("GROUP")) {
            take();
            expectWord("BY");
            do {
                s.groupBy.push_back(columnOperand());
            } while (accept(","));
        }
        if (atWord("ORDER")) {
            take();
            expectWord("BY");
            do {
                OrderKey key;
                // The offset is noted before name() moves past the token.
                key.offset = peek().offset;
                key.name = name("column");
                if (acceptWord("DESC"))
                    key.ascending = false;
                else
                    acceptWord("ASC");
                s.orderBy.push_back(std::move(key));
            } while (accept(","));
        }
        // Text left over after the last clause is an error, which also catches clauses in the
        // wrong order.
        expectEnd();
        return s;
    }

private:
    uint64_t count(const Token& t)
    {
        uint64_t n = 0;
        const auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), n);
        // The whole token must be digits that fit in 64 bits: for 1.5 from_chars stops at the
        // point, so `end` falls short and it is refused. Positions in messages count from 1.
        if (ec != std::errc() || end != t.text.data() + t.text.size())
            throw SqlError("Syntax error in statement: TOP takes a whole number, not " + t.text + " at position "
                           + std::to_string(t.offset + 1));
        return n;
    }

    SelectItem item()
    {
        SelectItem it;
        static constexpr std::pair<const char*, Aggregate> kAggregates[] = {
            {"COUNT", Aggregate::Count}, {"MIN", Aggregate::Min}, {"MAX", Aggregate::Max},
            {"SUM", Aggregate::Sum},     {"AVG", Aggregate::Avg},
        };
        for (const auto& [word, aggregate] : kAggregates) {
            // The names are not reserved: without a ( next to it, COUNT is read as a column.
            if (atWord(word) && isPunct(peek(1), "(")) {
                // The first take() is the function's name, the second its (. COUNT(*) keeps this
                // offset; for the others columnOperand() replaces it with the column's.
                it.operand.offset = take().offset;
                take();
                if (aggregate == Aggregate::Count && accept("*")) {
                    it.aggregate = Aggregate::CountRows;
                } else {
                    it.aggregate = aggregate;
                    it.operand = columnOperand();
                }
                expect(")");
                break;
            }
        }
        if (it.aggregate == Aggregate::None)
            it.operand = operand();
        if (acceptWord("AS"))
            it.alias = name("alias");
        return it;
    }

    Operand columnOperand()
    {
        Operand o;
        o.offset = peek().offset;
        o.isColumn = true;
        o.column = name("column");
        return o;
    }

    // What is not a literal must be a column name; there is no arithmetic.
    Operand operand()
    {
        if (!atLiteral())
            return columnOperand();
        Operand o;
        o.offset = peek().offset;
        o.literal = literal();
        return o;
    }

    Predicate condition()
    {
        Predicate left = conjunction();
        // Chains group to the left: a OR b OR c becomes (a OR b) OR c. The AND parts are complete
        // before they are joined, which makes AND bind tighter.
        while (acceptWord("OR"))
            left = joined(Predicate::Kind::Or, std::move(left), conjunction());
        return left;
    }

    Predicate conjunction()
    {
        Predicate left = negation();
        while (acceptWord("AND"))
            left = joined(Predicate::Kind::And, std::move(left), negation());
        return left;
    }

    static Predicate joined(Predicate::Kind kind, Predicate a, Predicate b)
    {
        Predicate p;
        p.kind = kind;
        p.children.push_back(std::move(a));
        p.children.push_back(std::move(b));
        return p;
    }

    Predicate negation()
    {
        // Calls itself, so NOT NOT a works, and takes just the next test: NOT a = 1 AND b = 2
        // negates only a = 1.
        if (acceptWord("NOT")) {
            Predicate p;
            p.kind = Predicate::Kind::Not;
            p.children.push_back(negation());
            return p;
        }
        // Parentheses start again at the OR level. They enclose conditions only, as an operand
        // never begins with one.
        if (accept("(")) {
            Predicate inner = condition();
            expect(")");
            return inner;
        }
        return predicate();
    }

    Predicate predicate()
    {
        Predicate p;
        p.left = operand();
        static constexpr std::pair<const char*, Comparison> kComparisons[] = {
            {"=", Comparison::Equal},         {"<>", Comparison::NotEqual},     {"<", Comparison::Less},
            {"<=", Comparison::LessOrEqual},  {">", Comparison::Greater},       {">=", Comparison::GreaterOrEqual},
        };
        for (const auto& [punct, comparison] : kComparisons) {
            if (accept(punct)) {
                p.kind = Predicate::Kind::Compare;
                p.comparison = comparison;
                p.values.push_back(operand());
                return p;
            }
        }
        // IS is tried before the NOT below because its own NOT comes after it: a IS NOT NULL.
        if (acceptWord("IS")) {
            p.kind = Predicate::Kind::IsNull;
            p.negated = acceptWord("NOT");
            expectWord("NULL");
            return p;
        }
        // This NOT follows the operand, as in a NOT LIKE 'x*', and is kept in the predicate
        // itself; one in front of the test was taken by negation().
        p.negated = acceptWord("NOT");
        if (acceptWord("LIKE")) {
            p.kind = Predicate::Kind::Like;
            if (peek().kind != TokenKind::String)
                unexpected("a 'pattern' after LIKE");
            p.values.push_back(operand());
        } else if (acceptWord("IN")) {
            p.kind = Predicate::Kind::In;
            expect("(");
            do {
                p.values.push_back(operand());
            } while (accept(","));
            expect(")");
        } else if (acceptWord("BETWEEN")) {
            p.kind = Predicate::Kind::Between;
            p.values.push_back(operand());
            // The AND between the bounds is consumed here, so conjunction() sees only a later one:
            // a BETWEEN 1 AND 5 AND b = 2 is two tests.
            expectWord("AND");
            p.values.push_back(operand());
        } else {
            unexpected(p.negated ? "LIKE, IN or BETWEEN" : "a comparison, LIKE, IS, IN or BETWEEN");
        }
        return p;
    }
};

} // namespace

Select parseSelect(std::string_view text) { return SelectParser(text).select(); }

// Looks at the first word only, in any letter case; a true answer does not mean that parseSelect()
// will accept the rest.
bool isSelectStatement(std::string_view text)
{
    const std::vector<Token> tokens = tokenize(text);
    return tokens.front().kind == TokenKind::Word && namesEqual(tokens.front().text, "SELECT");
}

} // namespace jet::sql
