// Recursive-descent parser of Jet SQL statements (grammar in sql_parser.h).
#include "jet/sql/sql_parser.h"

#include "jet/base/calendar.h"
#include "jet/errors.h"
#include "jet/sql/sql_lexer.h"
#include "jet/sql/token_reader.h"
#include "jet/base/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

namespace jet::sql {
namespace {

// Builds a Statement from SQL text by recursive descent and turns the text of date literals into
// day numbers. Parser looks at the first words to pick one method per statement; these share the
// helpers for columns, types, sizes and WHERE. The token position lives in the TokenReader base,
// and the accept calls move it only when they match, so alternatives are tried in order without
// going back. DateScanner works apart from the parser, on characters, with a position of its own.
// Any error leaves by exception, so no half-built statement is returned.
class Parser : TokenReader {
public:
    explicit Parser(std::string_view text) : TokenReader(text) {}

    // The end check refuses anything left over, such as a second statement or a clause that the
    // chosen method does not know.
    Statement statement()
    {
        Statement result = dispatch();
        expectEnd();
        return result;
    }

private:
    // A clause given twice in one column definition (PRIMARY KEY PRIMARY
    // KEY, NOT NULL NOT NULL) is refused where Jet would refuse it, at the
    // repeat; `at` is the offset of the repeat's first token.
    static void once(bool& given, const char* clause, const std::string& column, size_t at)
    {
        if (given)
            throw SqlError("Syntax error in statement: " + std::string(clause) + " is given twice for column '"
                           + column + "' at position " + std::to_string(at + 1));
        given = true;
    }
    // --- statements --------------------------------------------------------

    Statement dispatch()
    {
        if (acceptWord("CREATE")) {
            if (acceptWord("TABLE"))
                return createTable();
            // UNIQUE is read after TABLE has been ruled out, so CREATE UNIQUE TABLE is refused,
            // with a message that asks for INDEX alone.
            const bool unique = acceptWord("UNIQUE");
            if (acceptWord("INDEX"))
                return createIndex(unique);
            unexpected(unique ? "INDEX" : "TABLE or INDEX");
        }
        if (acceptWord("ALTER")) {
            expectWord("TABLE");
            return alterTable();
        }
        if (acceptWord("DROP")) {
            expectWord("TABLE");
            DropTable drop;
            drop.table = name("table");
            return drop;
        }
        if (acceptWord("INSERT"))
            return insert();
        if (acceptWord("UPDATE"))
            return update();
        if (acceptWord("DELETE"))
            return deleteRows();
        // Only looks at the word. A SELECT is valid SQL that belongs elsewhere, so it gets a
        // message of its own and not the list of expected words.
        if (atWord("SELECT"))
            throw SqlError("A SELECT statement gives rows, not a change: run it through Database::query()");
        unexpected("CREATE, ALTER, DROP, INSERT, UPDATE or DELETE");
    }

    CreateTable createTable()
    {
        CreateTable create;
        create.table = name("table");
        // The list in parentheses is optional; without it the statement has neither columns nor
        // constraints.
        if (!accept("("))
            return create;
        do {
            // Tested before a column is tried, so a column with one of these names has to be
            // written in brackets. Constraints and columns may come in any order.
            if (atWord("CONSTRAINT") || atWord("PRIMARY") || atWord("UNIQUE"))
                create.constraints.push_back(keyConstraint());
            else
                create.columns.push_back(columnDefinition(true));
        } while (accept(","));
        expect(")");
        // Key constraints are kept in a list of their own and do not count towards the limit.
        checkColumnCount(create.columns.size());
        return create;
    }

    // Reads a key at table level. The name stays empty when CONSTRAINT is absent, and primary left
    // false means UNIQUE.
    KeyConstraint keyConstraint()
    {
        KeyConstraint key;
        if (acceptWord("CONSTRAINT"))
            key.name = name("constraint");
        if (acceptWord("PRIMARY")) {
            expectWord("KEY");
            key.primary = true;
        } else if (!acceptWord("UNIQUE")) {
            unexpected("PRIMARY KEY or UNIQUE");
        }
        expect("(");
        do {
            key.columns.push_back(name("column"));
        } while (accept(","));
        expect(")");
        return key;
    }

    // Reads name and type, then clauses in any order until a word fits none. With withKeys false,
    // as for ALTER TABLE, key words are not consumed; they end the loop and the caller then fails
    // on them.
    ColumnSpec columnDefinition(bool withKeys)
    {
        ColumnSpec column;
        column.name = name("column");
        column.type = parseType();
        for (;;) {
            // Taken before any word is consumed, so a repeat is reported at the first word of its
            // clause.
            const size_t at = peek().offset;
            if (acceptWord("WITH")) {
                if (!acceptWord("COMPRESSION") && !acceptWord("COMP"))
                    unexpected("COMPRESSION");
                // Relies on the type having been read already, which is why the clauses can only
                // follow it.
                if (column.type.type != ColumnType::Text && column.type.type != ColumnType::Memo)
                    throw SchemaError("Only text and memo fields take WITH COMPRESSION ('" + column.name + "')");
                once(column.compressed, "WITH COMPRESSION", column.name, at);
            } else if (acceptWord("NOT")) {
                expectWord("NULL");
                once(column.notNull, "NOT NULL", column.name, at);
            } else if (withKeys && acceptWord("PRIMARY")) {
                expectWord("KEY");
                once(column.primaryKey, "PRIMARY KEY", column.name, at);
            } else if (withKeys && acceptWord("UNIQUE")) {
                // The plain and the named form set the same flags, so UNIQUE followed by
                // CONSTRAINT k UNIQUE counts as given twice.
                once(column.unique, "UNIQUE", column.name, at);
            } else if (withKeys && atWord("CONSTRAINT")) {
                // column-level named constraint: CONSTRAINT n PRIMARY KEY | UNIQUE
                take();
                column.keyName = name("constraint");
                if (acceptWord("PRIMARY")) {
                    expectWord("KEY");
                    once(column.primaryKey, "PRIMARY KEY", column.name, at);
                } else {
                    expectWord("UNIQUE");
                    once(column.unique, "UNIQUE", column.name, at);
                }
            } else {
                // Not an error here: a comma, a closing parenthesis or the end normally stands at
                // this point, and the caller judges it.
                break;
            }
        }
        return column;
    }

    AlterTableAdd alterTable()
    {
        AlterTableAdd alter;
        alter.table = name("table");
        expectWord("ADD");
        do {
            // COLUMN is optional before each column; a column that is itself
            // named "column" must be written [column].
            acceptWord("COLUMN");
            // Passing false keeps PRIMARY KEY, UNIQUE and CONSTRAINT out of added columns.
            alter.columns.push_back(columnDefinition(false));
        } while (accept(","));
        // Checks only the number of columns added by this statement; the parser does not know how
        // many the table already has.
        checkColumnCount(alter.columns.size());
        return alter;
    }

    CreateIndex createIndex(bool unique)
    {
        CreateIndex index;
        index.unique = unique;
        index.name = name("index");
        expectWord("ON");
        index.table = name("table");
        expect("(");
        do {
            IndexColumnSpec column;
            column.name = name("column");
            // Ascending is the default, and a written ASC is consumed without changing anything.
            if (acceptWord("DESC"))
                column.ascending = false;
            else
                acceptWord("ASC");
            index.columns.push_back(column);
        } while (accept(","));
        expect(")");
        if (index.columns.size() > kMaxIndexColumns)
            throw SchemaError("An index may hold at most " + std::to_string(kMaxIndexColumns) + " columns");
        // PRIMARY is the one option taken after WITH; any other word is an error.
        if (acceptWord("WITH")) {
            expectWord("PRIMARY");
            index.primary = true;
        }
        return index;
    }

    Insert insert()
    {
        Insert ins;
        expectWord("INTO");
        ins.table = name("table");
        // The column list may be left out. An empty list then means that no columns were named,
        // and the count of values cannot be compared here.
        if (accept("(")) {
            do {
                ins.columns.push_back(name("column"));
            } while (accept(","));
            expect(")");
        }
        expectWord("VALUES");
        expect("(");
        do {
            // Values are literals only; a column name or a calculation is refused.
            ins.values.push_back(literal());
        } while (accept(","));
        expect(")");
        if (!ins.columns.empty() && ins.columns.size() != ins.values.size())
            throw SqlError("INSERT names " + std::to_string(ins.columns.size()) + " columns but gives "
                           + std::to_string(ins.values.size()) + " values");
        return ins;
    }

    Update update()
    {
        Update upd;
        upd.table = name("table");
        expectWord("SET");
        do {
            Assignment a;
            const size_t at = peek().offset;
            a.column = name("column");
            // Compares with each earlier assignment, so SET a = 1, a = 2 fails at the second a.
            // This happens before the = is expected, so the repeat is what gets reported.
            for (const Assignment& earlier : upd.assignments) {
                if (namesEqual(earlier.column, a.column))
                    throw SqlError("Syntax error in statement: column '" + a.column + "' is set twice at position "
                                   + std::to_string(at + 1));
            }
            expect("=");
            a.value = literal();
            upd.assignments.push_back(std::move(a));
        } while (accept(","));
        upd.where = whereClause();
        return upd;
    }

    Delete deleteRows()
    {
        Delete del;
        // The star is optional: DELETE * FROM t and DELETE FROM t read the same.
        accept("*");
        expectWord("FROM");
        del.table = name("table");
        del.where = whereClause();
        return del;
    }

    // Takes a single column = literal. An AND after it is not consumed and fails at the end check
    // of the statement. No WHERE gives an empty optional, which differs from any condition.
    std::optional<Condition> whereClause()
    {
        if (!acceptWord("WHERE"))
            return std::nullopt;
        Condition c;
        c.column = name("column");
        expect("=");
        c.value = literal();
        return c;
    }

    // --- types -------------------------------------------------------------

    unsigned sizeArgument(unsigned low, unsigned high, const char* what)
    {
        const Token& t = peek();
        if (t.kind != TokenKind::Number)
            unexpected(std::string(what));
        // The whole token must be a plain whole number. For 2.5 the conversion stops at the point
        // with value 2, so end is not the end of the text and it is refused; a number too large
        // for unsigned is refused through ec.
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), value);
        if (ec != std::errc() || end != t.text.data() + t.text.size() || value < low || value > high)
            throw SchemaError(std::string("The ") + what + " " + t.text + " is out of range (" + std::to_string(low)
                              + " to " + std::to_string(high) + ")");
        // Consumed only after the checks, since t refers to the current token and its text is used
        // in the message.
        take();
        return value;
    }

    uint16_t optionalLength(unsigned maximum, const char* what)
    {
        if (!accept("("))
            return static_cast<uint16_t>(maximum == kMaxTextLength ? kDefaultTextLength : maximum);
        // Once the parenthesis is open a size is required, and the lower bound of 1 refuses
        // TEXT(0).
        const unsigned n = sizeArgument(1, maximum, what);
        expect(")");
        return static_cast<uint16_t>(n);
    }

    // Maps the many SQL spellings onto the column types, then reads size arguments where the type
    // takes them. Only a plain word will do, so a bracketed [TEXT] is not a type.
    TypeSpec parseType()
    {
        const Token& t = peek();
        if (t.kind != TokenKind::Word)
            unexpected("a column type");
        // Copied because the word is still compared after the reader has moved on.
        const std::string word = take().text;
        auto is = [&](std::initializer_list<const char*> names) {
            for (const char* n : names) {
                if (namesEqual(word, n))
                    return true;
            }
            return false;
        };
        TypeSpec type;
        if (is({"TEXT", "VARCHAR", "CHAR", "CHARACTER", "STRING", "NVARCHAR", "NCHAR", "ALPHANUMERIC"})) {
            type.type = ColumnType::Text;
            type.length = optionalLength(kMaxTextLength, "text length");
        } else if (is({"BINARY", "VARBINARY"})) {
            type.type = ColumnType::Binary;
            type.length = optionalLength(kMaxBinaryLength, "binary length");
        } else if (is({"INTEGER", "LONG", "INT", "INTEGER4"})) {
            // Mind the names: SQL INTEGER is ColumnType::Long, while ColumnType::Integer is what
            // SHORT and SMALLINT give.
            type.type = ColumnType::Long;
        } else if (is({"SHORT", "SMALLINT", "INTEGER2"})) {
            type.type = ColumnType::Integer;
        } else if (is({"BYTE", "TINYINT", "INTEGER1"})) {
            type.type = ColumnType::Byte;
        } else if (is({"SINGLE", "REAL", "FLOAT4", "IEEESINGLE"})) {
            type.type = ColumnType::Single;
        } else if (is({"DOUBLE", "FLOAT", "FLOAT8", "IEEEDOUBLE", "NUMBER"})) {
            // FLOAT and NUMBER without a size are doubles; the single-precision spellings are
            // caught in the branch before.
            type.type = ColumnType::Double;
        } else if (is({"CURRENCY", "MONEY"})) {
            type.type = ColumnType::Money;
        } else if (is({"DATETIME", "DATE", "TIME", "TIMESTAMP"})) {
            type.type = ColumnType::DateTime;
        } else if (is({"YESNO", "BIT", "LOGICAL", "LOGICAL1", "BOOLEAN"})) {
            type.type = ColumnType::Boolean;
        } else if (is({"MEMO", "LONGTEXT", "LONGCHAR", "NOTE", "NTEXT"})) {
            type.type = ColumnType::Memo;
        } else if (is({"OLEOBJECT", "LONGBINARY", "GENERAL", "IMAGE"})) {
            type.type = ColumnType::Ole;
        } else if (is({"COUNTER", "AUTOINCREMENT", "IDENTITY"})) {
            // A counter is no type of its own but a Long with a flag.
            type.type = ColumnType::Long;
            type.autoIncrement = true;
        } else if (is({"GUID", "UNIQUEIDENTIFIER"})) {
            type.type = ColumnType::Guid;
        } else if (is({"DECIMAL", "NUMERIC", "DEC"})) {
            type.type = ColumnType::Numeric;
            type.precision = kDefaultDecimalPrecision;
            if (accept("(")) {
                // Precision is read first because it bounds the scale: DECIMAL(5,5) is accepted
                // and DECIMAL(5,6) refused. With DECIMAL(5) the scale keeps its default.
                type.precision = static_cast<uint8_t>(sizeArgument(1, kMaxDecimalPrecision, "decimal precision"));
                if (accept(","))
                    type.scale = static_cast<uint8_t>(sizeArgument(0, type.precision, "decimal scale"));
                expect(")");
            }
        } else {
            // Raised before a following parenthesis is looked at, so an unknown type is reported
            // as such and not as a faulty size.
            throw SqlError("Unknown column type '" + word + "' at position " + std::to_string(t.offset + 1));
        }
        return type;
    }

    // Exactly kMaxColumns is still allowed.
    static void checkColumnCount(size_t n)
    {
        if (n > kMaxColumns)
            throw SchemaError("A table may hold at most " + std::to_string(kMaxColumns) + " columns; the statement gives "
                              + std::to_string(n));
    }

    static constexpr unsigned kMaxBinaryLength = 255;
    static constexpr size_t kMaxIndexColumns = 10;

};

// --- dates -------------------------------------------------------------------

constexpr unsigned kMinYear = 100;
constexpr unsigned kMaxYear = 9999;

// Reads the text between the # signs: a date, a time, or a date followed by a time. An object is
// good for one run, as m_pos is not set back.
class DateScanner {
public:
    explicit DateScanner(std::string_view text) : m_text(text) {}

    // Gives the value as days from Access's day zero with the time of day added by accessDays. A
    // time alone belongs to day 0, a date alone to midnight.
    double run()
    {
        skipBlanks();
        bool haveDate = false;
        int64_t day = 0;
        // A date begins with digits followed by '-' or '/'.
        size_t p = m_pos;
        // Looks ahead with p and leaves m_pos in place, because a time such as 12:30 begins with
        // digits too and only the character after them tells.
        while (p < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[p])))
            ++p;
        if (p < m_text.size() && (m_text[p] == '-' || m_text[p] == '/')) {
            day = date();
            haveDate = true;
            // Blanks after the date must go before haveTime is worked out, or a trailing blank
            // would count as the start of a time.
            skipBlanks();
        }
        double seconds = 0;
        const bool haveTime = m_pos < m_text.size();
        if (haveTime)
            seconds = secondsOfDay();
        skipBlanks();
        // Refuses leftover text as well as a literal that is empty or holds only blanks.
        if (m_pos != m_text.size() || (!haveDate && !haveTime))
            bad();
        return accessDays(day, seconds);
    }

private:
    [[noreturn]] void bad() const
    {
        throw SqlError("'#" + std::string(m_text) + "#' is not a valid date literal");
    }
    void skipBlanks()
    {
        while (m_pos < m_text.size() && m_text[m_pos] == ' ')
            ++m_pos;
    }
    // Reads at least one and at most maxCount digits. Callers ask for four at most, so the value
    // stays within 9999 and cannot overflow. Further digits remain in the text and make the next
    // step fail.
    unsigned digits(size_t maxCount, size_t* count = nullptr)
    {
        unsigned value = 0;
        size_t n = 0;
        while (m_pos < m_text.size() && n < maxCount && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
            value = value * 10 + unsigned(m_text[m_pos] - '0');
            ++m_pos;
            ++n;
        }
        if (n == 0)
            bad();
        if (count)
            *count = n;
        return value;
    }
    void expectChar(char c)
    {
        if (m_pos >= m_text.size() || m_text[m_pos] != c)
            bad();
        ++m_pos;
    }

    int64_t date()
    {
        size_t firstLen = 0;
        const unsigned first = digits(4, &firstLen);
        unsigned y = 0, m = 0, d = 0;
        // Can index without a bounds check: run calls date only after it has seen a separator
        // behind the digits.
        if (m_text[m_pos] == '-') {        // yyyy-mm-dd
            ++m_pos;
            // The year is taken as written in this form, so 99-01-02 means the year 99 and is
            // refused as too early.
            y = first;
            m = digits(2);
            expectChar('-');
            d = digits(2);
        } else {                            // m/d/yyyy, as Jet SQL reads dates
            ++m_pos;
            // Month and day are never swapped to make a date fit; 13/1/2020 is refused.
            m = first;
            d = digits(2);
            expectChar('/');
            size_t yearLen = 0;
            y = digits(4, &yearLen);
            // Decided by the number of digits, not by the value: 29 becomes 2029 and 30 becomes
            // 1930, while 0029 stays 29 and fails the year check.
            if (yearLen <= 2)
                y += y < 30 ? 2000 : 1900;  // Jet's two-digit year window
        }
        // The order matters: daysInMonth is reached only with a month from 1 to 12. It refuses
        // 2/29/2023 and accepts 2/29/2024.
        if (firstLen > 4 || y < kMinYear || y > kMaxYear || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
            bad();
        // Negative for dates before day zero.
        return daysFromCivil(y, m, d) - kAccessDayZero;
    }

    // Reads h:mm with optional seconds and an optional AM or PM. Each part may have one or two
    // digits, but the minutes cannot be left out.
    double secondsOfDay()
    {
        unsigned h = digits(2);
        expectChar(':');
        const unsigned mi = digits(2);
        unsigned s = 0;
        if (m_pos < m_text.size() && m_text[m_pos] == ':') {
            ++m_pos;
            s = digits(2);
        }
        skipBlanks();
        // The length test comes first so that both characters exist. Blanks were skipped before
        // it, so 3:00PM and 3:00 PM read alike.
        if (m_pos + 2 <= m_text.size() && (namesEqual(m_text.substr(m_pos, 2), "AM") || namesEqual(m_text.substr(m_pos, 2), "PM"))) {
            const bool pm = namesEqual(m_text.substr(m_pos, 2), "PM");
            m_pos += 2;
            // With AM or PM the hour runs from 1 to 12, so 0:30 AM and 13:00 PM are refused.
            if (h < 1 || h > 12)
                bad();
            // The remainder turns 12 into 0 before the half day is added: 12 AM is 0, 12 PM is 12
            // and 3 PM is 15.
            h = (h % 12) + (pm ? 12 : 0);
        }
        // 24:00 is refused, so the largest result is 86399 and a time never runs into the next
        // day.
        if (h > 23 || mi > 59 || s > 59)
            bad();
        // 13:30:15 gives 46800 + 1800 + 15 = 48615.
        return h * 3600.0 + mi * 60.0 + s;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

} // namespace

Statement parseStatement(std::string_view text) { return Parser(text).statement(); }

// Expects the text without the # signs, as a Date token holds it; the signs are put back only in
// the error message.
double parseDateLiteral(std::string_view text) { return DateScanner(text).run(); }

} // namespace jet::sql
