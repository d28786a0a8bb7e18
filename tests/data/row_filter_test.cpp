// Row filters: the syntax, the comparisons by column kind, and clear
// failures for malformed expressions.
#include "data/errors.h"
#include "data/field_kind.h"
#include "data/row_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds filters from expression texts and a list of column definitions, then asks them which rows
// pass. The definitions fix the column order that each test row must follow, and the expression is
// parsed in the constructor, so a malformed one throws before any row is tested. One column name
// holds a space and can be written only in square brackets.
std::vector<data::FieldDef> fields()
{
    auto def = [](const char* name, jet::ColumnType type, size_t position) {
        jet::ColumnDef c;
        c.name = name;
        c.type = type;
        c.size = 100;
        return data::fieldDefFor(c, position);
    };
    return {def("stpref", jet::ColumnType::Text, 0), def("n", jet::ColumnType::Long, 1),
            def("day", jet::ColumnType::DateTime, 2), def("ok", jet::ColumnType::Boolean, 3),
            def("reg nm", jet::ColumnType::Text, 4)};
}

// The values stand in the order of fields(); a day is a count with the time as its fraction, so
// 35928.5 is noon of the day after 35927.
jet::Row row(const char* stpref, int64_t n, double day, bool ok, const char* regnm)
{
    return {std::string(stpref), n, jet::DateTime{day}, ok, std::string(regnm)};
}

TEST(RowFilter, ExpressionsSelectRows)
{
    const std::vector<jet::Row> rows = {
        row("SM", 5, 35927, true, "Oberbayern"),      // 0
        row("sm", 7, 35928.5, false, "Valle d'Aosta"), // 1
        row("DL", 12, 36000, true, "Ober Franken"),    // 2
        {jet::Null{}, jet::Null{}, jet::Null{}, jet::Null{}, jet::Null{}},  // 3
    };
    // `passing` lists the indexes of the rows that must pass, in ascending order. Row 3 has no
    // values and appears in none of the lists.
    struct Case { const char* expression; std::vector<size_t> passing; };
    // The date cases fix the reading of literals: 35927 is 12 May 1998, and #5/12/1998# puts the
    // month first, since as 5 December it would leave rows 1 and 2 out. Row 1, at noon on 13 May,
    // lies before 13:00 of that day.
    const Case cases[] = {
        {"stpref = 'SM'", {0, 1}},                      // letter case ignored
        {"STPREF='DL'", {2}},
        {"stpref <> 'SM'", {2}},                        // no value passes no comparison
        {"n > 5", {1, 2}},
        {"n >= 5 AND n <= 7", {0, 1}},
        {"n < 6 or n > 10", {0, 2}},
        {"(stpref = 'DL' OR n = 5) AND ok = True", {0, 2}},
        {"n = '7'", {1}},
        {"[reg nm] = 'Valle d''Aosta'", {1}},
        {"[reg nm] LIKE 'ober*'", {0, 2}},
        {"[reg nm] LIKE '%bay%'", {0}},
        {"[reg nm] like '*Franken'", {2}},
        {"day = #1998-05-12#", {0}},
        {"day > #5/12/1998#", {1, 2}},
        {"day < '1998-05-13 13:00'", {0, 1}},
        {"ok = False", {1}},
        {"stpref > 'm'", {0, 1}},
    };
    const auto defs = fields();
    for (const Case& c : cases) {
        const data::RowFilter filter(c.expression, defs);
        std::vector<size_t> passing;
        for (size_t i = 0; i < rows.size(); ++i)
            if (filter.passes(rows[i])) passing.push_back(i);
        EXPECT_EQ(passing, c.passing) << c.expression;
    }
}

TEST(RowFilter, MalformedExpressionsFailClearly)
{
    // `says` is a part of the expected message, so the wording around it may change.
    struct Case { std::string expression; const char* says; };
    const Case cases[] = {
        {"stpref = 'SM", "closing quote expected"},
        {"stpref 'SM'", "comparison operator expected"},
        {"nosuch = 'x'", "no column 'nosuch'"},
        {"stpref = 'a' AND", "column name expected"},
        {"(stpref = 'a'", "')' expected"},
        {"stpref = 'a' junk", "unexpected text"},
        {"n = 'abc'", "a number is needed"},
        {"day = 'soon'", "a date is needed"},
        {"n LIKE 5", "LIKE needs a quoted text"},
        {"stpref = #1998-05-12#", "a quoted text is needed"},
        {"stpref = abc", "is no number, quoted text or #date#"},
        {std::string(500, '(') + "n = 1" + std::string(500, ')'), "nested too deeply"},
    };
    const auto defs = fields();
    for (const Case& c : cases) {
        try {
            data::RowFilter filter(c.expression, defs);
            // Reached only if the constructor accepts the text. An exception of another type is
            // not caught here and fails the test.
            ADD_FAILURE() << "accepted: " << c.expression;
        } catch (const data::EOleException& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// A chain of 20,000 comparisons must be accepted, although 500 nested parentheses are refused: the
// limit is on nesting, not on length.
TEST(RowFilter, LongChainsDoNotRecurseDeeply)
{
    std::string expression = "n = 0";
    for (int i = 1; i < 20000; ++i)
        expression += " OR n = " + std::to_string(i);
    const data::RowFilter filter(expression, fields());
    // 19999 equals only the last term, so the result depends on the far end of the chain; 20000
    // equals none.
    EXPECT_TRUE(filter.passes(row("x", 19999, 0, true, "")));
    EXPECT_FALSE(filter.passes(row("x", 20000, 0, true, "")));
}

} // namespace
