// The Jet SQL tokenizer and parser: the statements of the update run exactly
// as sent (lines ending in CR LF), every type name, literals, and refusals.
#include "jet/errors.h"
#include "jet/sql/sql_lexer.h"
#include "jet/sql/sql_parser.h"

#include <gtest/gtest.h>

#include <string>

using namespace jet;
using namespace jet::sql;

namespace {

// A parse error leaves as an exception. When the text parses into another kind of statement,
// EXPECT_TRUE only records the failure with the text, and std::get then throws
// std::bad_variant_access, so a caller never goes on with a made-up T.
template <typename T>
T parseAs(const std::string& text)
{
    Statement s = parseStatement(text);
    EXPECT_TRUE(std::holds_alternative<T>(s)) << text;
    return std::get<T>(s);
}

// Sets only name, type and length; the rest keeps ColumnSpec's defaults, so the result stands for
// a column written with no further clause.
ColumnSpec textColumn(const char* name, uint16_t length)
{
    ColumnSpec c;
    c.name = name;
    c.type.type = ColumnType::Text;
    c.type.length = length;
    return c;
}

} // namespace

TEST(SqlParser, StatementsOfTheUpdateRunAsSent)
{
    // CREATE TABLE without a column list is accepted, and the CR LF after the name counts as white
    // space. The columns follow in an ALTER TABLE of their own.
    const auto create = parseAs<CreateTable>("create table STATI\r\n");
    EXPECT_EQ(create.table, "STATI");
    EXPECT_TRUE(create.columns.empty());
    EXPECT_TRUE(create.constraints.empty());

    const auto stati = parseAs<AlterTableAdd>(
        "alter table STATI\r\nADD column CTRY varchar(2), INFO varchar(1), REGNR varchar(3), REGNM varchar(30)\r\n");
    EXPECT_EQ(stati.table, "STATI");
    const std::vector<ColumnSpec> expected = {textColumn("CTRY", 2), textColumn("INFO", 1), textColumn("REGNR", 3),
                                              textColumn("REGNM", 30)};
    EXPECT_EQ(stati.columns, expected);

    const std::string totalLine =
        "ADD column ESTCONF integer, ESTNCONF integer,LATCONF integer, LATNCONF integer,LITCONF integer, LITNCONF "
        "integer,POLCONF integer, POLNCONF integer,CZECONF integer, CZENCONF integer,SLOCONF integer, SLONCONF "
        "integer,HUNCONF integer, HUNNCONF integer,SLCONF integer, SLNCONF integer,MALCONF integer, MALNCONF "
        "integer,CYPCONF integer, CYPNCONF integer";
    // Guards the literal above, which is joined from four source lines: a space lost at a seam
    // could still parse, but would no longer be the statement as sent.
    ASSERT_EQ(totalLine.size(), 348u);
    const auto total = parseAs<AlterTableAdd>("alter table total\r\n" + totalLine + "\r\n");
    EXPECT_EQ(total.table, "total");
    const char* stems[] = {"EST", "LAT", "LIT", "POL", "CZE", "SLO", "HUN", "SL", "MAL", "CYP"};
    // Has to be an ASSERT: the loop below indexes up to 19 and would read past the end of a
    // shorter vector.
    ASSERT_EQ(total.columns.size(), 20u);
    // The columns come in pairs, stem i at 2i and 2i + 1. For i = 7 that is SLCONF at 14 and
    // SLNCONF at 15, which must stay distinct from SLOCONF and SLONCONF at 10 and 11.
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(total.columns[2 * i].name, std::string(stems[i]) + "CONF");
        EXPECT_EQ(total.columns[2 * i + 1].name, std::string(stems[i]) + "NCONF");
    }
    for (const auto& c : total.columns) {
        EXPECT_EQ(c.type.type, ColumnType::Long) << "INTEGER is Jet's 32-bit Long";
        EXPECT_FALSE(c.notNull);
    }
}

TEST(SqlParser, TypeNames)
{
    // The defaults are expectations too: a row that names only a type demands length, precision
    // and scale 0 and no auto-increment from the parser.
    struct Case {
        const char* type;
        ColumnType expected;
        uint16_t length = 0;
        bool autoIncrement = false;
        uint8_t precision = 0;
        uint8_t scale = 0;
    };
    // Mixed case shows that type names ignore it. Omitted sizes get defaults: TEXT becomes 255
    // long and DECIMAL becomes (18,0). INT and INTEGER give the 32-bit Long, while
    // ColumnType::Integer is reached through SHORT and SMALLINT.
    const Case cases[] = {
        {"TEXT", ColumnType::Text, 255},
        {"text(50)", ColumnType::Text, 50},
        {"VARCHAR(255)", ColumnType::Text, 255},
        {"Char(1)", ColumnType::Text, 1},
        {"INTEGER", ColumnType::Long},
        {"LONG", ColumnType::Long},
        {"INT", ColumnType::Long},
        {"SHORT", ColumnType::Integer},
        {"SMALLINT", ColumnType::Integer},
        {"BYTE", ColumnType::Byte},
        {"SINGLE", ColumnType::Single},
        {"REAL", ColumnType::Single},
        {"DOUBLE", ColumnType::Double},
        {"FLOAT", ColumnType::Double},
        {"CURRENCY", ColumnType::Money},
        {"MONEY", ColumnType::Money},
        {"DATETIME", ColumnType::DateTime},
        {"DATE", ColumnType::DateTime},
        {"YESNO", ColumnType::Boolean},
        {"BIT", ColumnType::Boolean},
        {"LOGICAL", ColumnType::Boolean},
        {"MEMO", ColumnType::Memo},
        {"LONGTEXT", ColumnType::Memo},
        {"OLEOBJECT", ColumnType::Ole},
        {"LONGBINARY", ColumnType::Ole},
        {"COUNTER", ColumnType::Long, 0, true},
        {"AUTOINCREMENT", ColumnType::Long, 0, true},
        {"GUID", ColumnType::Guid},
        {"DECIMAL", ColumnType::Numeric, 0, false, 18, 0},
        {"DECIMAL(10,2)", ColumnType::Numeric, 0, false, 10, 2},
        {"decimal(28)", ColumnType::Numeric, 0, false, 28, 0},
        {"BINARY(16)", ColumnType::Binary, 16},
    };
    for (const auto& c : cases) {
        // Leaves out the optional word COLUMN, which the update's own statements include, so both
        // spellings are covered.
        const auto alter = parseAs<AlterTableAdd>(std::string("ALTER TABLE t ADD x ") + c.type);
        // One column also proves that the comma in DECIMAL(10,2) separates precision from scale
        // and does not start a second column.
        ASSERT_EQ(alter.columns.size(), 1u) << c.type;
        const TypeSpec& t = alter.columns[0].type;
        EXPECT_EQ(t.type, c.expected) << c.type;
        EXPECT_EQ(t.length, c.length) << c.type;
        EXPECT_EQ(t.autoIncrement, c.autoIncrement) << c.type;
        EXPECT_EQ(t.precision, c.precision) << c.type;
        EXPECT_EQ(t.scale, c.scale) << c.type;
    }
}

TEST(SqlParser, CreateTableWithColumnsAndKeys)
{
    // The bracketed name keeps its space and loses its brackets, and a closing semicolon is
    // allowed. The CONSTRAINT clause at the end is no column: id, name, qty, a and b make five,
    // and the key lands in constraints.
    const auto create = parseAs<CreateTable>(
        "CREATE TABLE [Order Lines] (id COUNTER PRIMARY KEY, [name] TEXT(40) NOT NULL UNIQUE, "
        "qty SHORT, a LONG, b LONG, CONSTRAINT pk_ab UNIQUE (a, b));");
    EXPECT_EQ(create.table, "Order Lines");
    ASSERT_EQ(create.columns.size(), 5u);
    EXPECT_TRUE(create.columns[0].primaryKey);
    EXPECT_TRUE(create.columns[0].type.autoIncrement);
    EXPECT_EQ(create.columns[1].name, "name");
    EXPECT_TRUE(create.columns[1].notNull);
    EXPECT_TRUE(create.columns[1].unique);
    ASSERT_EQ(create.constraints.size(), 1u);
    EXPECT_EQ(create.constraints[0], (KeyConstraint{"pk_ab", false, {"a", "b"}}));

    // Here the constraint stands inside a column definition, so its name goes to that column's
    // keyName and not to the table's constraints. COMP is accepted as a short form of COMPRESSION.
    const auto named = parseAs<CreateTable>(
        "create table t (a text(3) with compression not null constraint pk primary key, m memo with comp)");
    EXPECT_TRUE(named.columns[0].compressed);
    EXPECT_TRUE(named.columns[0].notNull);
    EXPECT_EQ(named.columns[0].keyName, "pk");
    EXPECT_TRUE(named.columns[1].compressed);
    // The two refusals differ in type: compression on a LONG is good grammar with an impossible
    // meaning, hence SchemaError, while an unknown word after WITH is a syntax error, hence
    // SqlError.
    EXPECT_THROW(parseStatement("create table t (a long with compression)"), SchemaError);
    EXPECT_THROW(parseStatement("create table t (a text with nothing)"), SqlError);

    const auto pk = parseAs<CreateTable>("create table t (a text(3), b int, primary key (b, a))");
    ASSERT_EQ(pk.constraints.size(), 1u);
    // An unnamed key has an empty name, and the flag is true for PRIMARY KEY, false for UNIQUE.
    // Key columns keep the order of the key's own list, b before a, although the table defines a
    // first.
    EXPECT_EQ(pk.constraints[0], (KeyConstraint{"", true, {"b", "a"}}));
}

TEST(SqlParser, DropTableAndCreateIndex)
{
    EXPECT_EQ(parseAs<DropTable>("drop table STATI\r\n").table, "STATI");
    EXPECT_EQ(parseAs<DropTable>("DROP TABLE [my table];").table, "my table");

    const auto index = parseAs<CreateIndex>("create unique index ix_key on ZIP (pfx, zip_i DESC, [x y] ASC) with primary");
    EXPECT_EQ(index.name, "ix_key");
    EXPECT_EQ(index.table, "ZIP");
    EXPECT_TRUE(index.unique);
    EXPECT_TRUE(index.primary);
    // The flag means ascending: it is true for pfx, which gives no direction, as well as for an
    // explicit ASC, and false only for DESC.
    const std::vector<IndexColumnSpec> columns = {{"pfx", true}, {"zip_i", false}, {"x y", true}};
    EXPECT_EQ(index.columns, columns);

    const auto plain = parseAs<CreateIndex>("CREATE INDEX i ON t (a)");
    EXPECT_FALSE(plain.unique);
    EXPECT_FALSE(plain.primary);
}

TEST(SqlParser, RowStatementsAndLiterals)
{
    // One value per literal kind. A doubled quote inside a text stands for a single one, and a
    // leading minus becomes part of the number.
    const auto ins = parseAs<Insert>(
        "INSERT INTO zelk (regione, id, born, ok, note, amount, neg) "
        "VALUES ('Val d''Aosta', 59, #1999-12-31 13:45:10#, TRUE, NULL, 12.50, -3e2)");
    EXPECT_EQ(ins.table, "zelk");
    ASSERT_EQ(ins.values.size(), 7u);
    EXPECT_EQ(ins.values[0], (Literal{Literal::Kind::Text, "Val d'Aosta"}));
    EXPECT_EQ(ins.values[1], (Literal{Literal::Kind::Number, "59"}));
    EXPECT_EQ(ins.values[2].kind, Literal::Kind::Date);
    // Days count from 1899-12-30, which puts 1999-12-31 at 36525. The time adds its share of a
    // day: 13:45:10 is 49510 seconds, about 0.573.
    EXPECT_DOUBLE_EQ(ins.values[2].days, 36525 + (13 * 3600 + 45 * 60 + 10) / 86400.0);
    EXPECT_EQ(ins.values[3], (Literal{Literal::Kind::Boolean, "", 0, true}));
    EXPECT_EQ(ins.values[4].kind, Literal::Kind::Null);
    // Numbers stay as written, trailing zero and exponent included; turning them into a value is
    // left until the column type is known.
    EXPECT_EQ(ins.values[5], (Literal{Literal::Kind::Number, "12.50"}));
    EXPECT_EQ(ins.values[6], (Literal{Literal::Kind::Number, "-3e2"}));

    const auto upd = parseAs<Update>("UPDATE pref SET country = 'Type the Call Area', search = '*' WHERE stpref = 'SM'");
    ASSERT_EQ(upd.assignments.size(), 2u);
    EXPECT_EQ(upd.assignments[1].column, "search");
    EXPECT_EQ(upd.assignments[1].value.text, "*");
    // Stops the test before the lines below dereference an empty optional.
    ASSERT_TRUE(upd.where.has_value());
    EXPECT_EQ(upd.where->column, "stpref");
    EXPECT_EQ(upd.where->value.text, "SM");

    // The star after DELETE is optional, as the statement without it further down shows. A missing
    // WHERE gives an empty optional, and an INSERT without a column list gives empty columns.
    const auto del = parseAs<Delete>("delete * from dl where dok = 'C'");
    EXPECT_EQ(del.table, "dl");
    ASSERT_TRUE(del.where.has_value());
    EXPECT_FALSE(parseAs<Delete>("DELETE FROM dl").where.has_value());
    EXPECT_TRUE(parseAs<Insert>("insert into t values (1, 'a')").columns.empty());
}

TEST(SqlParser, DateLiterals)
{
    struct Case { const char* text; double days; };
    // Slashed dates are month first, and the two-digit year 00 means 2000. Before day 0 the time
    // is still counted away from zero: 1899-12-29 06:00 is day -1 with a quarter day, stored as
    // -1.25 and not -0.75. A time without a date falls on day 0.
    const Case cases[] = {
        {"1899-12-30", 0},
        {"12/31/1899", 1},
        {"1/1/2000", 36526},
        {"2024-02-29", 45351},
        {"1899-12-29 06:00", -1.25},
        {"1/1/00 12:00 PM", 36526.5},
        {"12:00 AM", 0},
        {"18:00:00", 0.75},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(parseDateLiteral(c.text), c.days) << c.text;
    // 13/1/2000 is not reread as day first, hours end at 23, PM does not go with 13, and an hour
    // without minutes is no time.
    for (const char* bad : {"", "2023-02-29", "13/1/2000", "2000-01-01 24:00", "1/1/2000 13:00 PM", "x", "2000-1-1 5"})
        EXPECT_THROW(parseDateLiteral(bad), SqlError) << bad;
}

TEST(SqlParser, RefusesWhatDoesNotParse)
{
    // One call takes one statement: a semicolon may end it, but nothing may follow. Keywords such
    // as TABLE cannot serve as bare names, and the value count must match the column list. The
    // repeated SET column is found regardless of case, as regione and REGIONE show.
    const char* cases[] = {
        "",
        "create",
        "create table",
        "create view v",
        "select * from t",
        "create table t (",
        "create table t (a)",
        "create table t (a text(5),)",
        "create table t extra",
        "alter table t",
        "alter table t add",
        "alter table t add column",
        "alter table t add a varchar(2),",
        "alter table t add a blob",
        "alter table t drop column a",
        "drop table",
        "drop table t u",
        "create index i on t ()",
        "insert into t (a, b) values (1)",
        "insert into t values (a)",
        "update t set a = 1 where b",
        "delete from t where a = 'unclosed",
        "create table [unclosed",
        "create table table",
        "create table t; drop table u",
        "insert into t values (#2000-01-01)",
        "update t set a = 12abc",
        "create table t @",
        // a column set twice, a clause repeated in one column definition
        "update t set a = 1, a = 2",
        "update t set regione = 'first', REGIONE = 'second' where id = 1",
        "create table t (a long primary key primary key)",
        "create table t (a long not null not null)",
        "create table t (a long unique constraint k unique)",
        "create table t (a text(5) with compression with comp)",
        // not valid UTF-8: a stray byte in a name, a cut sequence in a literal
        "create table t\xFF (a long)",
        "insert into t values ('\xC3')",
    };
    for (const char* text : cases)
        EXPECT_THROW(parseStatement(text), SqlError) << text;
}

TEST(SqlParser, RefusesDefinitionsJetRefuses)
{
    // The longest name allowed, used from both sides: 64 characters pass here, and the same name
    // plus an x is refused below.
    const std::string name64(64, 'n');
    EXPECT_NO_THROW(parseStatement("create table " + name64));
    const std::string longName = "create table " + name64 + "x";
    // 32 plain letters and 32 umlauts make 64 characters in 96 bytes. The lambda is needed because
    // std::string's fill constructor repeats a single char, and an umlaut takes two.
    const std::string umlauts64 = "create table [" + std::string(32, 'a') + [] {
        std::string s;
        for (int i = 0; i < 32; ++i)
            s += "\xC3\xA4";  // ä: one character, two bytes
        return s;
    }() + "]";
    EXPECT_NO_THROW(parseStatement(umlauts64)) << "the limit counts characters, not bytes";

    // c0 and c1 to c255 make 256 columns in one statement.
    std::string tooMany = "alter table t add c0 int";
    for (int i = 1; i <= 255; ++i)
        tooMany += ", c" + std::to_string(i) + " int";
    // These follow the grammar but break a limit, so SchemaError is expected and not SqlError. The
    // sizes sit just outside what TypeNames accepts: 256 after VARCHAR(255), 29 after decimal(28).
    // In decimal(5,6) the scale exceeds the precision.
    const std::string cases[] = {
        longName,
        "alter table t add a text(0)",
        "alter table t add a text(256)",
        "alter table t add a decimal(29)",
        "alter table t add a decimal(5,6)",
        "create table [a.b]",
        "create table [ lead]",
        "create table []",
        tooMany,
    };
    // Cuts the text in the failure message, since the statement with all those columns is very
    // long.
    for (const auto& text : cases)
        EXPECT_THROW(parseStatement(text), SchemaError) << text.substr(0, 60);
}

TEST(SqlLexer, TokensAndOffsets)
{
    const auto tokens = tokenize("a\r\n[b c],'x''y' 1.5e3 #1/2/2000#;");
    // Seven tokens from the text, the semicolon among them, and a closing End token.
    ASSERT_EQ(tokens.size(), 8u);
    EXPECT_EQ(tokens[0].kind, TokenKind::Word);
    EXPECT_EQ(tokens[1].kind, TokenKind::QuotedName);
    EXPECT_EQ(tokens[1].text, "b c");
    // The offset counts bytes from 0 and points at the opening bracket: a, CR and LF take 0 to 2.
    // The token's text leaves the bracket out.
    EXPECT_EQ(tokens[1].offset, 3u);
    EXPECT_EQ(tokens[2].text, ",");
    EXPECT_EQ(tokens[3].kind, TokenKind::String);
    EXPECT_EQ(tokens[3].text, "x'y");
    EXPECT_EQ(tokens[4].kind, TokenKind::Number);
    EXPECT_EQ(tokens[4].text, "1.5e3");
    EXPECT_EQ(tokens[5].kind, TokenKind::Date);
    EXPECT_EQ(tokens[5].text, "1/2/2000");
    EXPECT_EQ(tokens[7].kind, TokenKind::End);

    try {
        tokenize("abc 'open");
        FAIL() << "an unclosed literal must be refused";
    } catch (const SqlError& e) {
        // Positions in this message count from 1: the opening quote is at offset 4, so it reads 5.
        // It names where the literal starts, not where the input ran out.
        EXPECT_NE(std::string(e.what()).find("position 5"), std::string::npos) << e.what();
    }
    try {
        tokenize("create table [\xC3\xA4\xA4]");
        FAIL() << "invalid UTF-8 must be refused";
    } catch (const SqlError& e) {
        // This one counts bytes from 0: the bracket is at 13, the valid two-byte umlaut at 14 and
        // 15, and the stray continuation byte at 16.
        EXPECT_NE(std::string(e.what()).find("byte offset 16"), std::string::npos) << e.what();
    }
}
