// `jet import`: values in the dump's text forms come back as `jet dump`
// prints them; a bad record stops the import with the rows before it kept;
// and the value forms themselves round-trip at their edges.
#include "support/files.h"
#include "support/process.h"
#include "support/shared_paths.h"
#include "value_json.h"
#include "value_text.h"

#include "jet/base/value_text.h"

#include "jet/database.h"
#include "jet/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using zelktest::ProcessResult;

// `jet ARGS`, its messages along with its output.
ProcessResult runJet(const std::vector<std::string>& arguments)
{
    // Since stderr is merged in, the tests below look for error messages in out, not in err.
    return zelktest::runJet(arguments, {zelktest::Stderr::WithStdout});
}

class ImportTest : public ::testing::Test {
protected:
    // The imports change the database, so each test works on a copy in its own temporary directory
    // and the fixture stays as it is.
    std::string copy(const fs::path& from) { return m_dir.copy(from, from.filename().string()).string(); }
    // Each call overwrites the same in.csv, so a returned path is good only until the next call.
    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before jet reads it. Binary mode keeps CR LF as written.
    std::string writeCsv(const std::string& text)
    {
        const fs::path p = m_dir.path() / "in.csv";
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    zelktest::TempDir m_dir;
};

TEST_F(ImportTest, RecordsArriveAsDumpPrintsThem)
{
    ZELK_REQUIRE_SHARED();
    const std::string file = copy(zelktest::fixturesDir() / "basic/zelk.mdb");
    // Quoted commas, line breaks and quotes; an empty field (Null) and "" (empty text).
    const std::string csv = "REGIONE,nazione,call,data,anno,note\r\n"
                            "\"Ländle, Vorarlberg\",AT,OE9XX,2001-02-03 04:05:06,2001,\"two\nlines \"\"quoted\"\"\"\r\n"
                            "Łódzkie,,\"\",1899-12-29 06:00:00,-7,\n";
    const ProcessResult r = runJet({"import", file, "ZELK", writeCsv(csv)});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "2 rows imported\n");
    const ProcessResult dump = runJet({"dump", file, "--table", "ZELK"});
    // The csv has no id column, yet the new rows carry 127 and 128: the ids are filled in on
    // import. Other columns that the header leaves out come back as null. The header's "REGIONE"
    // also shows that names match without regard to case.
    EXPECT_NE(dump.out.find("[127,\"Ländle, Vorarlberg\",\"AT\",\"OE9XX\",null,\"2001-02-03 04:05:06\",2001,null,null,"
                            "\"two\\nlines \\\"quoted\\\"\"]"),
              std::string::npos)
        << dump.out.substr(dump.out.size() > 600 ? dump.out.size() - 600 : 0);
    EXPECT_NE(dump.out.find("[128,\"Łódzkie\",null,\"\",null,\"1899-12-29 06:00:00\",-7,null,null,null]"),
              std::string::npos);
    EXPECT_EQ(runJet({"check", file}).out, "ok\n");
}

TEST_F(ImportTest, FirstBadRecordStopsAndKeepsTheOnesBefore)
{
    ZELK_REQUIRE_SHARED();
    const std::string file = copy(zelktest::fixturesDir() / "basic/zelk.mdb");
    struct Case {
        const char* csv;
        const char* message;
        long kept;
    };
    const Case cases[] = {
        {"regione,anno\nA,1\nB,notanumber\nC,3\n", "line 3: column 'anno': 'notanumber' is not a whole number", 1},
        {"regione,anno\nA,70000\n", "outside the range", 0},
        {"id,regione\n59,Dup\n", "duplicate a key of unique index \"PrimaryKey\"", 0},
        {"regione,nosuch\nA,1\n", "has no column 'nosuch'", 0},
        {"regione,data\nA,2001-02-30 00:00:00\n", "is not a date", 0},
        {"regione,anno\nA,1,2\n", "has 3 fields, the header 2", 0},
        {"regione\n\"open\n", "not closed", 0},
    };
    // The fixture's row count, carried through the cases: the first one raises it to 125, and the
    // others must leave it there.
    long total = 124;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.csv);
        const ProcessResult r = runJet({"import", file, "ZELK", writeCsv(c.csv)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        total += c.kept;
        EXPECT_EQ(jet::Database::open(file)->table("ZELK").rowCount, uint32_t(total));
    }
    EXPECT_EQ(runJet({"check", file}).out, "ok\n");
    // Without a csv file the command line is incomplete, which is a usage error and not a failed
    // import.
    EXPECT_EQ(runJet({"import", file, "ZELK"}).exitCode, 2);
}

// parseValueText reads back what the dump prints, for each kind of value.
TEST(ValueText, ReadsBackTheDumpForms)
{
    using jet::ColumnType;
    auto column = [](ColumnType t, uint8_t scale = 0) {
        jet::ColumnDef c;
        c.name = "c";
        c.type = t;
        c.scale = scale;
        c.precision = 18;
        return c;
    };
    // Days count from 1899-12-30, and the fraction is the time of day even when the number is
    // negative: -1.25 is 1899-12-29 06:00:00, not 18:00 of the day before. The largest value is
    // the last second of the year 9999.
    for (double days : {0.0, 1.0, 0.5, -1.25, -1.0, -657434.0, 2958465.999988426, 36526.000011574, 45000.123,
                        -493605.75}) {
        const std::string text = jet::dumpDateTimeText(days);
        const auto back = std::get<jet::DateTime>(jettool::parseValueText(column(ColumnType::DateTime), text));
        // Texts are compared, not the doubles, because the text stops at whole seconds: 45000.123
        // falls between two seconds and cannot come back exactly.
        EXPECT_EQ(jet::dumpDateTimeText(back.days), text) << days;
    }
    // Currency is a whole number of ten-thousandths: -0.0100 is -100 and 3.5 is 35000.
    EXPECT_EQ(std::get<jet::Currency>(jettool::parseValueText(column(ColumnType::Money), "-0.0100")).scaled, -100);
    EXPECT_EQ(std::get<jet::Currency>(jettool::parseValueText(column(ColumnType::Money), "3.5")).scaled, 35000);
    const jet::Decimal d = std::get<jet::Decimal>(jettool::parseValueText(column(ColumnType::Numeric, 3), "-12.340"));
    EXPECT_EQ(jet::decimalText(d.negative, d.magnitude, 3, jet::DecimalForm::FullScale), "-12.340");
    jet::Guid g;
    // Gives 16 different bytes, 0x00, 0x11 up to 0xff, so that a swapped byte order would show.
    for (size_t i = 0; i < 16; ++i)
        g.bytes[i] = uint8_t(i * 17);
    EXPECT_EQ(std::get<jet::Guid>(jettool::parseValueText(column(ColumnType::Guid), jet::guidText(g, jet::GuidForm::Plain))), g);
    // Compared exactly, so the printed form must carry enough digits to give the same float back.
    EXPECT_EQ(std::get<float>(jettool::parseValueText(column(ColumnType::Single), jettool::formatSingle(1.1f))), 1.1f);
    EXPECT_EQ(std::get<jet::Bytes>(jettool::parseValueText(column(ColumnType::Binary), "00ff10")),
              (jet::Bytes{0x00, 0xff, 0x10}));
    EXPECT_EQ(std::get<bool>(jettool::parseValueText(column(ColumnType::Boolean), "true")), true);
    // Each text just misses its type's form: a fraction in a whole number, a fifth decimal in a
    // currency value, an odd number of hex digits, a month 13, an exponent without digits. 1900
    // was no leap year, being divisible by 100 but not by 400.
    for (auto [type, text] : std::vector<std::pair<ColumnType, const char*>>{
             {ColumnType::Long, "1.5"}, {ColumnType::Money, "1.00001"}, {ColumnType::Binary, "abc"},
             {ColumnType::Guid, "not-a-guid"}, {ColumnType::DateTime, "2001-13-01"}, {ColumnType::Boolean, "yes"},
             {ColumnType::Double, "1e"}, {ColumnType::DateTime, "1900-02-29 00:00:00"}})
        EXPECT_THROW(jettool::parseValueText(column(type), text), jet::ConstraintError) << text;
}

} // namespace
