// The literals and identifiers of each SQL dialect (tools/sql_dialect.h):
// the quotes that would end a literal or a name early, MySQL's backslash,
// bytes, booleans, non-finite floats and Null, dialect by dialect.
#include "sql_dialect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using jettool::SqlDialect;

// One expectation: `value` written for `dialect` must give exactly the text in `literal`.
struct LiteralCase {
    SqlDialect dialect;
    jet::Value value;
    const char* literal;
};

TEST(SqlDialect, LiteralsOfEachDialect)
{
    const double inf = std::numeric_limits<double>::infinity();
    // C++ escapes apply first: "a\\b" holds one backslash, which only the MySQL literal doubles.
    // Currency counts ten-thousandths, so -12345 is -1.2345 and 35000 is 3.5. DateTime counts days
    // from 1899-12-30, so 2.5 is noon on 1900-01-01. SQLite has no literal for infinity, but 9e999
    // is beyond a double's range and is read as one.
    const LiteralCase cases[] = {
        {SqlDialect::Sqlite, std::string("it's a\\b"), "'it''s a\\b'"},
        {SqlDialect::Postgres, std::string("it's a\\b"), "'it''s a\\b'"},
        {SqlDialect::Mysql, std::string("it's a\\b"), "'it''s a\\\\b'"},
        {SqlDialect::Access, std::string("it's"), "'it''s'"},
        {SqlDialect::Sqlite, std::string("a\r\nb"), "'a'||char(13)||'\nb'"},
        {SqlDialect::Sqlite, jet::Bytes{0x00, 0xab}, "X'00ab'"},
        {SqlDialect::Mysql, jet::Bytes{0x00, 0xab}, "X'00ab'"},
        {SqlDialect::Postgres, jet::Bytes{0x00, 0xab}, "'\\x00ab'::bytea"},
        {SqlDialect::Access, jet::Bytes{0x00, 0xab}, "0x00ab"},
        {SqlDialect::Sqlite, true, "1"},
        {SqlDialect::Mysql, false, "0"},
        {SqlDialect::Postgres, true, "TRUE"},
        {SqlDialect::Access, false, "FALSE"},
        {SqlDialect::Postgres, jet::Null{}, "NULL"},
        {SqlDialect::Sqlite, jet::Currency{-12345}, "'-1.2345'"},
        {SqlDialect::Postgres, jet::Currency{35000}, "3.5"},
        {SqlDialect::Sqlite, inf, "9e999"},
        {SqlDialect::Postgres, -inf, "'-Infinity'"},
        {SqlDialect::Mysql, std::nan(""), "NULL"},
        {SqlDialect::Access, jet::DateTime{2.5}, "#1900-01-01 12:00:00#"},
        {SqlDialect::Mysql, jet::DateTime{2.5}, "'1900-01-01 12:00:00'"},
    };
    // A default column serves every case, so the expected texts depend on the dialect and value
    // alone.
    const jet::ColumnDef column;
    for (const auto& c : cases) {
        // appendSqlLiteral adds to the string it is given, so each case starts with an empty one.
        std::string out;
        jettool::appendSqlLiteral(out, c.dialect, c.value, column);
        EXPECT_EQ(out, c.literal);
    }
}

TEST(SqlDialect, IdentifiersDoubleTheirQuote)
{
    // Each dialect doubles the character that would end the name: a"b becomes "a""b" in SQLite. In
    // Access that is the closing bracket, so a]b becomes [a]]b].
    EXPECT_EQ(jettool::dialectIdentifier(SqlDialect::Sqlite, "a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(jettool::dialectIdentifier(SqlDialect::Postgres, "Order Details"), "\"Order Details\"");
    EXPECT_EQ(jettool::dialectIdentifier(SqlDialect::Mysql, "a`b"), "`a``b`");
    EXPECT_EQ(jettool::dialectIdentifier(SqlDialect::Access, "a]b"), "[a]]b]");
}

} // namespace
