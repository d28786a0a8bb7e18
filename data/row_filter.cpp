// Parsing and evaluation of row filter expressions (see row_filter.h).
#include "data/row_filter.h"

#include "data/date_text.h"
#include "data/errors.h"
#include "data/lookup_index.h"
#include "data/scalar_text.h"
#include "data/text_key.h"

#include "jet/base/text.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <variant>

namespace data {

namespace {

// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxNesting = 100;

enum class Op { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual, Like };

// How a comparison compares: the column's and the value's common ground.
enum class Basis { Text, Number, Date, Boolean };

// Bytes from 0x80 up count as name characters, so a UTF-8 name with letters outside ASCII can be
// written without brackets. A blank or a dot ends a bare name, and a column holding one needs
// brackets.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || static_cast<unsigned char>(c) >= 0x80;
}

// LIKE: * and % match any run of characters; letter case is ignored.
bool likeMatch(const std::u16string& text, const std::u16string& pattern)
{
    // A greedy match that backs up only to the latest star, since an earlier one never needs to
    // take more. With text "abcbc" and pattern "*bc", the first "bc" matches at 1, but text is
    // left over. The star is then stretched to take "abc", and the last "bc" ends both.
    size_t t = 0, p = 0;
    size_t starP = std::u16string::npos, starT = 0;
    while (t < text.size()) {
        // Tested before the plain character comparison, so a star in the pattern is a wildcard
        // even where the text itself holds a "*".
        if (p < pattern.size() && (pattern[p] == u'*' || pattern[p] == u'%')) {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && jet::foldCase(pattern[p]) == jet::foldCase(text[t])) {
            ++p;
            ++t;
        } else if (starP != std::u16string::npos) {
            // Mismatch after a star: the star takes one more character of the text and the pattern
            // resumes just behind it.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up; only stars, which also match an empty run, may remain in the pattern.
    // So "ab*" matches "ab", while "ab*c" does not.
    while (p < pattern.size() && (pattern[p] == u'*' || pattern[p] == u'%'))
        ++p;
    return p == pattern.size();
}

// Brings every numeric storage type to double so that one comparison serves them all; nullopt
// means the value has no numeric reading, and eval then fails the comparison.
std::optional<double> numberOf(const jet::Value& v, const FieldDef& f)
{
    if (const auto* n = std::get_if<int64_t>(&v)) return static_cast<double>(*n);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* x = std::get_if<float>(&v)) return static_cast<double>(*x);
    if (const auto* c = std::get_if<jet::Currency>(&v))
        return static_cast<double>(c->scaled) / static_cast<double>(powerOfTen(kCurrencyScale));
    // The magnitude is unsigned and unscaled, and the scale comes from the column: magnitude 1250
    // with scale 2 and the negative flag gives -12.5.
    if (const auto* d = std::get_if<jet::Decimal>(&v)) {
        const double m = static_cast<double>(d->magnitude) / static_cast<double>(powerOfTen(f.scale));
        return d->negative ? -m : m;
    }
    // Dates become their day number, the same unit parseComparison stores for a date literal, so
    // Number and Date share one path in eval.
    if (const auto* t = std::get_if<jet::DateTime>(&v)) return t->days;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

// Needs only == and < of T; the other orderings are derived from these. Like never gets a result
// here, because eval sends it to likeMatch first.
template <typename T> bool compare(const T& a, const T& b, Op op)
{
    switch (op) {
    case Op::Equal: return a == b;
    case Op::NotEqual: return a != b;
    case Op::Less: return a < b;
    case Op::Greater: return b < a;
    case Op::LessEqual: return !(b < a);
    case Op::GreaterEqual: return !(a < b);
    case Op::Like: return false;
    }
    return false;
}

} // namespace

// One node of the parsed expression. And and Or use only the children; Compare uses the field, the
// operator and the one operand member that its basis selects. The operand is converted while
// parsing, so eval converts only the row's side.
struct RowFilter::Node {
    enum class Kind { And, Or, Compare } kind = Kind::Compare;
    std::vector<std::unique_ptr<Node>> children;  // And, Or: flat, so depth is only nesting
    // Compare:
    FieldDef field;
    Op op = Op::Equal;
    Basis basis = Basis::Text;
    std::string textKey;       // Text basis, not LIKE
    std::u16string pattern;    // LIKE
    double number = 0;         // Number and Date bases
    bool boolean = false;      // Boolean basis

    // Recursive, stopping at the first child that settles the result: a false one under And, a
    // true one under Or. The recursion goes as deep as the parentheses allowed by kMaxNesting.
    bool eval(const jet::Row& row) const
    {
        switch (kind) {
        case Kind::And:
            for (const auto& c : children)
                if (!c->eval(row)) return false;
            return true;
        case Kind::Or:
            for (const auto& c : children)
                if (c->eval(row)) return true;
            return false;
        case Kind::Compare: break;
        }
        const jet::Value& v = row.at(field.column);
        // A missing value fails <> as well: "Qty <> 5" leaves out the rows without a Qty. As the
        // syntax has no NOT, no outer node can turn this false into true.
        if (jet::isNull(v))
            return false;
        switch (basis) {
        case Basis::Text: {
            const std::string text = valueToText(v, field);
            // LIKE works on the value's text form whatever the column's kind, so a number column
            // can be matched with LIKE '12*'.
            if (op == Op::Like)
                return likeMatch(jet::utf8ToUtf16(text), pattern);
            // Both sides must be keys from textMatchKey; comparing the plain text with the stored
            // key would mix two forms.
            return compare(textMatchKey(text), textKey, op);
        }
        case Basis::Number:
        case Basis::Date: {
            const std::optional<double> x = numberOf(v, field);
            return x && compare(*x, number, op);
        }
        case Basis::Boolean: {
            const auto* b = std::get_if<bool>(&v);
            return b && compare(*b, boolean, op);
        }
        }
        return false;
    }
};

namespace {

enum class ValueKind { Text, Number, Date };

// Recursive descent over the text with one cursor, m_pos: parseOr calls parseAnd, which calls
// parseFactor, which either returns to parseOr for parentheses or reads one comparison. Errors
// leave by exception through fail, so no method returns a null node.
class Parser {
public:
    Parser(const std::string& text, const std::vector<FieldDef>& fields) : m_text(text), m_fields(fields) {}

    std::unique_ptr<RowFilter::Node> parseAll()
    {
        auto node = parseOr(0);
        skipBlanks();
        // Without this check, "A = 1 B = 2" would silently filter by its first comparison alone;
        // instead it fails at position 7, the B.
        if (m_pos != m_text.size())
            fail("unexpected text");
        return node;
    }

private:
    using NodePtr = std::unique_ptr<RowFilter::Node>;

    // Reports m_pos as a byte position counted from 1. Callers that have already read past the
    // faulty part move m_pos back before calling.
    [[noreturn]] void fail(const std::string& what) const
    {
        throw EOleException("Filter '" + m_text + "' is not valid: " + what + " at position "
                            + std::to_string(m_pos + 1));
    }

    void skipBlanks()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\r'
                                         || m_text[m_pos] == '\n'))
            ++m_pos;
    }

    // A keyword (AND, OR, LIKE) at the current position, whole word.
    bool takeKeyword(std::string_view word)
    {
        skipBlanks();
        if (m_text.size() - m_pos < word.size())
            return false;
        if (!jet::namesEqual(std::string_view(m_text).substr(m_pos, word.size()), word))
            return false;
        const size_t end = m_pos + word.size();
        // Keeps a longer word from being split: "ORDER" is not OR followed by "DER". A parenthesis
        // may follow directly, as in "OR(".
        if (end < m_text.size() && isNameChar(m_text[end]))
            return false;
        // The cursor passes the word only on a match; on a failure just the blanks are skipped, so
        // the caller can try something else at the same place.
        m_pos = end;
        return true;
    }

    NodePtr join(RowFilter::Node::Kind kind, NodePtr a, NodePtr b)
    {
        // Extends the left node if it already has this kind, so "a AND b AND c" becomes one And
        // with three children rather than a chain. A long list of conditions therefore adds no
        // recursion depth in eval.
        if (a->kind != kind) {
            auto n = std::make_unique<RowFilter::Node>();
            n->kind = kind;
            n->children.push_back(std::move(a));
            a = std::move(n);
        }
        a->children.push_back(std::move(b));
        return a;
    }

    NodePtr parseOr(int depth)
    {
        // Operands are whole AND terms, which makes AND bind tighter: "a OR b AND c" becomes Or(a,
        // And(b, c)). The depth is passed on unchanged because only parentheses raise it.
        NodePtr node = parseAnd(depth);
        while (takeKeyword("OR"))
            node = join(RowFilter::Node::Kind::Or, std::move(node), parseAnd(depth));
        return node;
    }

    NodePtr parseAnd(int depth)
    {
        NodePtr node = parseFactor(depth);
        while (takeKeyword("AND"))
            node = join(RowFilter::Node::Kind::And, std::move(node), parseFactor(depth));
        return node;
    }

    NodePtr parseFactor(int depth)
    {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == '(') {
            // Checked before descending: 100 nested parentheses are accepted, the 101st is
            // refused.
            if (depth >= kMaxNesting)
                fail("parentheses nested too deeply");
            ++m_pos;
            NodePtr node = parseOr(depth + 1);
            skipBlanks();
            if (m_pos >= m_text.size() || m_text[m_pos] != ')')
                fail("')' expected");
            ++m_pos;
            return node;
        }
        return parseComparison();
    }

    // The returned reference points into the caller's field list; parseComparison copies the field
    // into the node so that the filter does not depend on that list later.
    const FieldDef& parseColumn()
    {
        skipBlanks();
        std::string name;
        if (m_pos < m_text.size() && m_text[m_pos] == '[') {
            const size_t close = m_text.find(']', m_pos + 1);
            if (close == std::string::npos)
                fail("']' expected");
            name = m_text.substr(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
        } else {
            const size_t start = m_pos;
            while (m_pos < m_text.size() && isNameChar(m_text[m_pos]))
                ++m_pos;
            if (m_pos == start)
                fail("column name expected");
            name = m_text.substr(start, m_pos - start);
        }
        for (const FieldDef& f : m_fields)
            if (jet::namesEqual(f.name, name))
                return f;
        m_pos -= name.size();
        fail("no column '" + name + "'");
    }

    Op parseOperator()
    {
        skipBlanks();
        auto at = [&](std::string_view s) { return std::string_view(m_text).substr(m_pos, s.size()) == s; };
        struct Symbol { const char* text; Op op; };
        // Two-character operators come first, since the first hit wins: with "<" ahead of "<=",
        // the "=" would be left over as the start of the value.
        static constexpr Symbol kSymbols[] = {{"<>", Op::NotEqual}, {"<=", Op::LessEqual}, {">=", Op::GreaterEqual},
                                              {"=", Op::Equal},     {"<", Op::Less},       {">", Op::Greater}};
        for (const Symbol& s : kSymbols) {
            if (at(s.text)) {
                m_pos += std::string_view(s.text).size();
                return s.op;
            }
        }
        if (takeKeyword("LIKE"))
            return Op::Like;
        fail("comparison operator expected");
    }

    // The value after the operator: its kind and its text.
    std::pair<ValueKind, std::string> parseValue()
    {
        skipBlanks();
        if (m_pos >= m_text.size())
            fail("value expected");
        const char c = m_text[m_pos];
        if (c == '\'') {
            std::string out;
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size())
                    fail("closing quote expected");
                if (m_text[m_pos] == '\'') {
                    // A doubled quote stands for one quote inside the text, so 'it''s' yields
                    // it's; a single one ends the text.
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\'') {
                        out.push_back('\'');
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    return {ValueKind::Text, out};
                }
                out.push_back(m_text[m_pos++]);
            }
        }
        if (c == '#') {
            const size_t close = m_text.find('#', m_pos + 1);
            if (close == std::string::npos)
                fail("closing '#' expected");
            std::string out = m_text.substr(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
            return {ValueKind::Date, out};
        }
        // Signs and dots are part of a bare token, so "-5" and "1.5E-3" are each read in one
        // piece.
        const size_t start = m_pos;
        while (m_pos < m_text.size() && (isNameChar(m_text[m_pos]) || m_text[m_pos] == '.' || m_text[m_pos] == '-'
                                         || m_text[m_pos] == '+'))
            ++m_pos;
        std::string token = m_text.substr(start, m_pos - start);
        if (token.empty())
            fail("value expected");
        // Bare True and False are passed on as text, so a yes/no column treats them the same with
        // or without quotes.
        if (jet::namesEqual(token, "True") || jet::namesEqual(token, "False"))
            return {ValueKind::Text, token};
        if (!parseDoubleText(token)) {
            m_pos = start;
            fail("'" + token + "' is no number, quoted text or #date#");
        }
        return {ValueKind::Number, token};
    }

    // m/d/yyyy [h:mm[:ss]] as ADO writes dates, or our own form.
    std::optional<double> dateOf(const std::string& text)
    {
        if (std::optional<double> d = parseDateTimeText(text))
            return d;
        const std::string t = trimBlanks(text);
        int m = 0, d = 0, y = 0;
        int used = 0;
        // %n stores the number of characters read but is not counted in the result, hence 3. For
        // "3/4/2024 10:30" it gives 8; the date is rewritten as "2024-03-04" and the rest, "
        // 10:30", is appended with its blank.
        if (std::sscanf(t.c_str(), "%d/%d/%d%n", &m, &d, &y, &used) != 3)
            return std::nullopt;
        char iso[16];
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", y, m, d);
        return parseDateTimeText(std::string(iso) + t.substr(static_cast<size_t>(used)));
    }

    NodePtr parseComparison()
    {
        const size_t columnPos = m_pos;
        const FieldDef& field = parseColumn();
        const Op op = parseOperator();
        // Kept so that mismatch can point back at the value, which parseValue has passed by the
        // time the column's kind is checked.
        const size_t valuePos = m_pos;
        auto [valueKind, value] = parseValue();
        auto node = std::make_unique<RowFilter::Node>();
        node->field = field;
        node->op = op;
        // Always throws, by way of fail; the dereferences of x and d below rely on it not
        // returning.
        auto mismatch = [&](const char* what) {
            m_pos = valuePos;
            fail(std::string(what) + " for column '" + field.name + "'");
        };
        // Decided before the column's kind is looked at, so LIKE is open to every kind of column.
        if (op == Op::Like) {
            if (valueKind != ValueKind::Text)
                mismatch("LIKE needs a quoted text");
            node->basis = Basis::Text;
            node->pattern = jet::utf8ToUtf16(value);
            return node;
        }
        (void)columnPos;
        if (comparesAsNumber(field)) {
            // A quoted number is accepted too: Qty = '12' equals Qty = 12. A #date# is refused.
            const std::optional<double> x = valueKind == ValueKind::Date ? std::nullopt : parseDoubleText(value);
            if (!x)
                mismatch("a number is needed");
            node->basis = Basis::Number;
            node->number = *x;
        } else if (field.kind == FieldKind::DateTime) {
            const std::optional<double> d = valueKind == ValueKind::Number ? std::nullopt : dateOf(value);
            if (!d)
                mismatch("a date is needed");
            node->basis = Basis::Date;
            node->number = *d;
        } else if (field.kind == FieldKind::Boolean) {
            if (jet::namesEqual(value, "True") || value == "-1" || value == "1")
                node->boolean = true;
            else if (jet::namesEqual(value, "False") || value == "0")
                node->boolean = false;
            else
                mismatch("True or False is needed");
            node->basis = Basis::Boolean;
        } else {
            // Bare numbers are allowed here and compared as text, so Code = 12 means the same as
            // Code = '12'.
            if (valueKind == ValueKind::Date)
                mismatch("a quoted text is needed");
            node->basis = Basis::Text;
            node->textKey = textMatchKey(value);
        }
        return node;
    }

    // Both references are borrowed from the RowFilter constructor's arguments; the parser lives
    // only while that constructor builds the tree.
    const std::string& m_text;
    const std::vector<FieldDef>& m_fields;
    size_t m_pos = 0;
};

} // namespace

// A bad expression throws out of the constructor, so an existing RowFilter always has a complete
// tree and passes needs no null check.
RowFilter::RowFilter(const std::string& expression, const std::vector<FieldDef>& fields)
    : m_root(Parser(expression, fields).parseAll())
{
}

// Defined here because deleting m_root needs the complete Node, which the header only declares.
RowFilter::~RowFilter() = default;

// The row must have the column layout of the fields given to the constructor, as nodes find their
// value by position, not by name.
bool RowFilter::passes(const jet::Row& row) const
{
    return m_root->eval(row);
}

} // namespace data
