// Database::query over a small table made here: every WHERE form, LIKE's
// wildcards, ORDER BY in Access's text order, aggregates over Nulls, TOP,
// the index paths (fewer rows read than a scan) and the errors.
#include "jet/base/value_text.h"
#include "jet/database.h"
#include "jet/errors.h"
#include "jet/sql/select_eval.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace jet;

namespace {

// Gives one value the spelling the expected strings use. std::visit must find a call for each kind
// a Value can hold, so a kind added to Value may need an operator here before this compiles.
std::string text(const Value& v)
{
    struct Visitor {
        std::string operator()(const Null&) const { return "NULL"; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(int64_t n) const { return std::to_string(n); }
        std::string operator()(float x) const { return shortestText(x); }
        std::string operator()(double x) const { return shortestText(x); }
        // Shortest form drops trailing zeros, which is why SUM(price) can be expected as 12.5.
        std::string operator()(const Currency& c) const { return currencyText(c.scaled, DecimalForm::Shortest); }
        // Decimal, Bytes and Guid give a fixed word, so a comparison through this text shows that
        // such a value came back but not which one. The tables made here have no such columns.
        std::string operator()(const Decimal&) const { return "decimal"; }
        std::string operator()(const DateTime& d) const { return dateTimeText(d.days); }
        // Text goes in without quotes, so a stored 'NULL' would read the same as a Null.
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Bytes&) const { return "bytes"; }
        std::string operator()(const Guid&) const { return "guid"; }
    };
    return std::visit(Visitor{}, v);
}

// The result rows as "a|b" joined by "; ".
std::string run(const Database& db, const std::string& select, QueryStats* stats = nullptr,
                std::vector<std::string>* names = nullptr)
{
    // Stays empty when the query gives no row, so an expected "" means no rows. An error thrown by
    // query() passes through to the caller, and `stats` is then left as it was.
    std::string out;
    const QueryStats s = db.query(
        select,
        [&](const std::vector<ColumnDef>& columns) {
            // Names are appended, not replaced: a caller that passes the same vector twice gets
            // both lists.
            if (names)
                for (const auto& c : columns)
                    names->push_back(c.name);
        },
        [&](const Row& row) {
            if (!out.empty())
                out += "; ";
            for (size_t i = 0; i < row.size(); ++i)
                out += (i ? "|" : "") + text(row[i]);
            // True asks for the next row; the result is cut short only by the statement itself,
            // such as its TOP.
            return true;
        });
    if (stats)
        *stats = s;
    return out;
}

// googletest builds a new fixture object for each test, so each one starts from its own file with
// the same ten rows, and rows or tables a test adds do not reach the others.
class SelectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_db = Database::create((m_dir.path() / "s.mdb").string());
        m_db->execute("CREATE TABLE fruit (id COUNTER PRIMARY KEY, name TEXT(50), qty LONG, price CURRENCY, "
                      "picked DATETIME)");
        // Made before the rows go in, so each INSERT below has to keep this index up to date.
        m_db->execute("CREATE INDEX byname ON fruit (name)");
        // The COUNTER numbers the rows 1 to 10 in this order, and the tests name rows by those
        // ids: apple is 1, Banana 2, the row without a name 6, [x] 10. Inserting a row in the
        // middle or reordering them changes nearly every expected string; a new row at the end
        // still changes counts and sums.
        for (const char* row : {
                 "('apple', 5, 1.5, #2020-01-01#)", "('Banana', NULL, 2.25, NULL)", "('cherry', 12, NULL, #2021-06-30#)",
                 "('Äpfel', 7, 3, NULL)", "('apricot', 5, 1, #2020-05-05#)", "(NULL, 0, 0, NULL)",
                 "('A1', 1, 4, NULL)", "('a2b', 2, 5, NULL)", "('APPLE', 3, 6, NULL)", "('[x]', 8, 7, NULL)"})
            m_db->execute(std::string("INSERT INTO fruit (name, qty, price, picked) VALUES ") + row);
    }
    // Declared before m_db because members are destroyed in reverse order: the database goes
    // first, then the directory that holds its file.
    zelktest::TempDir m_dir;
    std::unique_ptr<Database> m_db;
};

} // namespace

// Each condition is checked by the ids it lets through. A row passes only when the condition is
// true; unknown, which is what comparing with Null gives, drops it just as false does, and NOT
// leaves unknown as it is. So row 2, whose qty is Null, is missing from both "qty = 5" and "NOT
// qty = 5".
TEST_F(SelectTest, WhereForms)
{
    struct Case { const char* where; const char* ids; };
    // The ids are compared as one string, so their order counts too: the statements have no ORDER
    // BY, and the rows are expected in id order.
    const Case cases[] = {
        {"qty = 5", "1; 5"},
        {"qty <> 5", "3; 4; 6; 7; 8; 9; 10"},      // a Null qty is neither
        {"qty < 3", "6; 7; 8"},
        {"qty <= 3", "6; 7; 8; 9"},
        {"qty > 7", "3; 10"},
        {"qty >= 7", "3; 4; 10"},
        {"5 = qty", "1; 5"},
        {"name = 'apple'", "1; 9"},                // letter case ignored
        {"name = 'apple   '", "1; 9"},             // trailing blanks too
        {"name = 'Apfel'", ""},                    // accents are not
        {"name > 'b'", "2; 3"},
        {"price = 2.25", "2"},
        {"picked = #2021-06-30#", "3"},
        {"picked < #2020-06-01#", "1; 5"},
        {"qty IS NULL", "2"},
        {"name IS NOT NULL AND qty IS NULL", "2"},
        {"qty IN (1, 2, 12)", "3; 7; 8"},
        {"qty NOT IN (1, 2, 12)", "1; 4; 5; 6; 9; 10"},
        {"qty NOT IN (1, NULL)", ""},              // unknown for every row
        {"qty BETWEEN 2 AND 5", "1; 5; 8; 9"},
        {"qty NOT BETWEEN 2 AND 5", "3; 4; 6; 7; 10"},
        {"qty = 5 OR qty = 12 AND price IS NULL", "1; 3; 5"},   // AND binds tighter
        {"(qty = 5 OR qty = 12) AND price IS NULL", "3"},
        {"NOT qty = 5", "3; 4; 6; 7; 8; 9; 10"},
        {"NOT (qty > 2 AND qty < 8)", "3; 6; 7; 8; 10"},
        {"NOT qty = 5 AND name LIKE 'a*'", "7; 8; 9"},
        {"qty = NULL", ""},
        {"price > id", "1; 2"},                     // columns of two kinds of number
        {"1 = 1 AND id < 3", "1; 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(*m_db, std::string("SELECT id FROM fruit WHERE ") + c.where), c.ids) << c.where;
}

// The pattern must cover the whole text: 'a#' finds A1 but not a2b, which needs 'a#*'. Accents are
// kept apart as with =, so 'a*' leaves out Äpfel.
TEST_F(SelectTest, LikeWildcards)
{
    struct Case { const char* pattern; const char* ids; };
    const Case cases[] = {
        {"a*", "1; 5; 7; 8; 9"},     // letter case ignored
        {"*an*", "2"},
        {"a????", "1; 9"},
        {"a#*", "7; 8"},
        {"a#", "7"},
        {"[bc]*", "2; 3"},
        {"[!abc]*", "4; 10"},
        {"[a-b]?", "7"},
        {"[[]x]", "10"},            // a bracket as a list of one
        {"*", "1; 2; 3; 4; 5; 7; 8; 9; 10"},   // not Null
        {"äpfel", "4"},
        {"apfel", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(*m_db, std::string("SELECT id FROM fruit WHERE name LIKE '") + c.pattern + "'"), c.ids)
            << c.pattern;
    // Row 6 is in neither this result nor that of LIKE 'a*', as its name is Null.
    EXPECT_EQ(run(*m_db, "SELECT id FROM fruit WHERE name NOT LIKE 'a*'"), "2; 3; 4; 10");
    EXPECT_EQ(run(*m_db, "SELECT id FROM fruit WHERE qty LIKE '1*'"), "3; 7");   // whole numbers as their text
    // A list without its closing bracket is an error, not a literal '['.
    EXPECT_THROW(run(*m_db, "SELECT id FROM fruit WHERE name LIKE '[ab'"), SqlError);
}

// Calls the matcher directly, without a database. In UTF-8 Ä takes two bytes, so a matcher that
// stepped by bytes would fail '?rger'; 'ä*' needs letter case ignored outside ASCII as well.
TEST(SelectLike, MatchesCharactersNotBytes)
{
    EXPECT_TRUE(sql::likeMatches("Ärger", "?rger"));
    EXPECT_TRUE(sql::likeMatches("Ärger", "ä*"));
    EXPECT_FALSE(sql::likeMatches("ab", "a"));
    EXPECT_TRUE(sql::likeMatches("", "*"));
    EXPECT_FALSE(sql::likeMatches("", "?"));
}

TEST_F(SelectTest, OrderByAndTop)
{
    // Access's order of texts: signs before digits before letters, letter
    // case and accents only where the letters tie (Äpfel before apple),
    // Null first; texts equal but for case keep the order rows come in.
    EXPECT_EQ(run(*m_db, "SELECT name FROM fruit ORDER BY name"),
              "NULL; [x]; A1; a2b; Äpfel; apple; APPLE; apricot; Banana; cherry");
    // Not the exact reverse of the ascending list: apple (row 1) still comes before APPLE (row 9),
    // because the two tie and ties keep row order in both directions.
    EXPECT_EQ(run(*m_db, "SELECT name FROM fruit ORDER BY name DESC"),
              "cherry; Banana; apricot; apple; APPLE; Äpfel; a2b; A1; [x]; NULL");
    // Rows 1 and 5 both have qty 5, and the second key puts 1 first. Null sorts lowest, so row 2
    // comes last here.
    EXPECT_EQ(run(*m_db, "SELECT id FROM fruit ORDER BY qty DESC, id"), "3; 10; 4; 1; 5; 9; 8; 7; 6; 2");
    // TOP counts after the sort: the three largest quantities, not the first three rows sorted.
    EXPECT_EQ(run(*m_db, "SELECT TOP 3 id, qty FROM fruit ORDER BY qty DESC"), "3|12; 10|8; 4|7");
    EXPECT_EQ(run(*m_db, "SELECT TOP 2 id FROM fruit"), "1; 2");
    EXPECT_EQ(run(*m_db, "SELECT TOP 0 id FROM fruit"), "");
    // ORDER BY may use a name given with AS.
    EXPECT_EQ(run(*m_db, "SELECT id AS n, qty FROM fruit WHERE qty < 3 ORDER BY n DESC"), "8|2; 7|1; 6|0");
}

TEST_F(SelectTest, Aggregates)
{
    // Without GROUP BY: one row, over no rows too; COUNT(col) skips Nulls,
    // SUM and AVG of no value are Null.
    EXPECT_EQ(run(*m_db, "SELECT COUNT(*), COUNT(qty), COUNT(picked), SUM(qty), MIN(qty), MAX(name) FROM fruit"),
              "10|9|3|43|0|cherry");
    // Rows 1, 3, 4, 5 and 10 pass: 5 + 12 + 7 + 5 + 8 = 37, and 37 / 5 = 7.4. Row 3 has no price,
    // so the sum is 1.5 + 3 + 1 + 7 = 12.5.
    EXPECT_EQ(run(*m_db, "SELECT AVG(qty), SUM(price), MIN(picked) FROM fruit WHERE qty > 4"),
              "7.4|12.5|2020-01-01");
    EXPECT_EQ(run(*m_db, "SELECT COUNT(*), COUNT(qty), SUM(qty), AVG(qty), MIN(qty) FROM fruit WHERE id > 100"),
              "0|0|NULL|NULL|NULL");
    // One row passes, but its qty is Null, so there is still no value to add up.
    EXPECT_EQ(run(*m_db, "SELECT SUM(qty) FROM fruit WHERE qty IS NULL"), "NULL");
    // GROUP BY: texts grouped as they compare, groups in order.
    EXPECT_EQ(run(*m_db, "SELECT name, COUNT(*), SUM(qty) FROM fruit WHERE name LIKE 'a*' GROUP BY name"),
              "A1|1|1; a2b|1|2; apple|2|8; apricot|1|5");
    // Null forms a group of its own. Only qty 5 occurs twice; the groups with one row tie on n and
    // are ordered by the second key, Null first.
    EXPECT_EQ(run(*m_db, "SELECT qty, COUNT(*) AS n FROM fruit GROUP BY qty ORDER BY n DESC, qty"),
              "5|2; NULL|1; 0|1; 1|1; 2|1; 3|1; 7|1; 8|1; 12|1");
    EXPECT_EQ(run(*m_db, "SELECT TOP 1 qty, COUNT(*) AS n FROM fruit GROUP BY qty ORDER BY n DESC"), "5|2");
    std::vector<std::string> names;
    // A column without a name gets Expr and a number from 1000 on. Only such columns use up a
    // number: SumOfqty and first lie between, yet 'x' gets 1001.
    run(*m_db, "SELECT COUNT(*), SUM(qty), MIN(name) AS first, 'x' FROM fruit", nullptr, &names);
    EXPECT_EQ(names, (std::vector<std::string>{"Expr1000", "SumOfqty", "first", "Expr1001"}));
}

// Checks the way to the rows as well as the rows: `plan` names the path taken and `rowsRead` shows
// what it cost.
TEST_F(SelectTest, IndexPaths)
{
    // The fillers get ids 11 to 310 and names that sort after cherry, so the first names in order
    // stay the same while a scan becomes clearly dearer (310 rows) than an index.
    for (int i = 0; i < 300; ++i)
        m_db->insertRow("fruit", {{1, std::string("filler") + std::to_string(i)}, {2, int64_t(i)}});
    QueryStats stats;
    // An equality on the primary key and on the first column of an index.
    EXPECT_EQ(run(*m_db, "SELECT name FROM fruit WHERE id = 3", &stats), "cherry");
    EXPECT_EQ(stats.plan, "index PrimaryKey lookup on id");
    EXPECT_EQ(stats.rowsRead, 1u);
    EXPECT_EQ(run(*m_db, "SELECT id FROM fruit WHERE name = 'APPLE' AND qty > 1", &stats), "1; 9");
    EXPECT_EQ(stats.plan, "index byname lookup on name");
    // Two rows match, apple and APPLE; the bound leaves room for one more row read.
    EXPECT_LE(stats.rowsRead, 3u);
    EXPECT_EQ(run(*m_db, "SELECT id FROM fruit WHERE name = 'none'", &stats), "");
    EXPECT_EQ(stats.rowsRead, 0u);
    // ORDER BY an index's column walks it: TOP then reads no more rows.
    EXPECT_EQ(run(*m_db, "SELECT TOP 4 name FROM fruit ORDER BY name", &stats), "NULL; [x]; A1; a2b");
    EXPECT_EQ(stats.plan, "index byname in order");
    EXPECT_EQ(stats.rowsRead, 4u);
    // The filter runs during the walk: rows 1 to 5 are passed over, and 6 and 7 fill the TOP.
    EXPECT_EQ(run(*m_db, "SELECT TOP 2 id FROM fruit WHERE qty < 3 ORDER BY id", &stats), "6; 7");
    EXPECT_EQ(stats.plan, "index PrimaryKey in order");
    // What no index gives is scanned (and sorted).
    run(*m_db, "SELECT id FROM fruit WHERE qty = 5 ORDER BY id DESC", &stats);
    EXPECT_EQ(stats.plan, "scan fruit");
    EXPECT_EQ(stats.rowsRead, 310u);
    // The index on id could find row 3 but not the rows that match only by qty, so an OR over both
    // columns needs the scan.
    run(*m_db, "SELECT id FROM fruit WHERE id = 3 OR qty = 5", &stats);
    EXPECT_EQ(stats.plan, "scan fruit");
}

TEST_F(SelectTest, IgnoreNullsIndexIsNotWalkedForOrder)
{
    // No primary key here, so ia is the only index the plans below could name.
    m_db->execute("CREATE TABLE t (a LONG, b LONG)");
    m_db->execute("INSERT INTO t VALUES (2, 1)");
    m_db->execute("INSERT INTO t VALUES (NULL, 2)");
    m_db->execute("INSERT INTO t VALUES (1, 3)");
    // Created after the inserts, so it has to be filled from the rows already there, the Null
    // included.
    m_db->execute("CREATE INDEX ia ON t (a)");
    QueryStats stats;
    // By a the rows run Null, 1, 2, which gives b as 2, 3, 1. The walk can stand in for a sort
    // only because the index also returns the row whose a is Null.
    EXPECT_EQ(run(*m_db, "SELECT b FROM t ORDER BY a", &stats), "2; 3; 1");
    EXPECT_EQ(stats.plan, "index ia in order");
    EXPECT_EQ(run(*m_db, "SELECT b FROM t ORDER BY a DESC", &stats), "1; 3; 2");
    EXPECT_EQ(stats.plan, "scan t");   // the index runs the other way
}

TEST_F(SelectTest, Errors)
{
    struct Case { const char* select; const char* message; };
    // Each message is a part to be found in the full text. Positions count from 1: in "SELECT FROM
    // fruit" the F of FROM is at 8, and a statement that ends too early reports the place just
    // after its last character, 27 for the one ending in WHERE.
    const Case syntax[] = {
        {"SELECT FROM fruit", "at position 8"},
        {"SELECT id fruit", "expected FROM but found 'fruit' at position 11"},
        {"SELECT id FROM fruit WHERE", "at position 27"},
        {"SELECT id FROM fruit WHERE qty", "expected a comparison, LIKE, IS, IN or BETWEEN"},
        {"SELECT id FROM fruit WHERE qty BETWEEN 1", "expected AND"},
        {"SELECT id FROM fruit WHERE (qty = 1", "expected ')'"},
        {"SELECT id FROM fruit WHERE name LIKE qty", "a 'pattern' after LIKE"},
        {"SELECT id FROM fruit ORDER id", "expected BY but found 'id' at position 28"},
        {"SELECT id FROM fruit WHERE qty = 1 name", "expected end of statement but found 'name'"},
        {"SELECT id, name FROM fruit GROUP BY id", "'name' is neither grouped"},
        {"SELECT * FROM fruit GROUP BY id", "cannot be grouped"},
        {"SELECT qty, COUNT(*) FROM fruit GROUP BY qty ORDER BY name", "not a column of the grouped result"},
        {"DELETE FROM fruit", "SELECT statements only"},
    };
    // ADD_FAILURE catches a statement that is accepted; an error of another type is not caught
    // here and fails the test by itself.
    for (const Case& c : syntax) {
        try {
            run(*m_db, c.select);
            ADD_FAILURE() << c.select;
        } catch (const SqlError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.select << ": " << e.what();
        }
    }
    // An unknown table gives SchemaError, an unknown column NotFoundError, in WHERE and in ORDER
    // BY alike.
    EXPECT_THROW(run(*m_db, "SELECT id FROM nothing"), SchemaError);
    try {
        run(*m_db, "SELECT id FROM fruit WHERE colour = 'red'");
        ADD_FAILURE();
    } catch (const NotFoundError& e) {
        EXPECT_NE(std::string(e.what()).find("'colour'"), std::string::npos) << e.what();
    }
    EXPECT_THROW(run(*m_db, "SELECT id FROM fruit ORDER BY colour"), NotFoundError);
    // The statement parses; what is refused is the kind of value, a text against a LONG column
    // here and SUM over texts below.
    EXPECT_THROW(run(*m_db, "SELECT id FROM fruit WHERE qty = 'many'"), ConstraintError);
    EXPECT_THROW(run(*m_db, "SELECT SUM(name) FROM fruit"), ConstraintError);
    // execute() takes no SELECT, and its message must point the caller to query().
    try {
        m_db->execute("SELECT id FROM fruit");
        ADD_FAILURE();
    } catch (const SqlError& e) {
        EXPECT_NE(std::string(e.what()).find("query()"), std::string::npos) << e.what();
    }
}
