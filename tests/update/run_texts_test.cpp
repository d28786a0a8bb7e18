// The statement lines of stage 8 as the run sends them: the TOTAL line is
// checked against the run's own list of counter columns (ten stems, each
// with CONF and then NCONF) and its spacing rule (a blank after the comma
// inside a pair, none between pairs), and sent through the engine to a fresh
// TOTAL, which must then hold exactly those columns, all Long. The names
// themselves are checked by the independent checker (expect_update.mjs)
// after every run that does stage 8.
#include "support/files.h"

#include "update/run_texts.h"

#include "jet/database.h"
#include "jet/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// The pieces of the column list after "ADD column ", split at each comma.
std::vector<std::string> columnPieces(std::string_view line)
{
    constexpr std::string_view kStart = "ADD column ";
    if (line.substr(0, kStart.size()) != kStart)
        return {};
    std::vector<std::string> pieces;
    std::string_view rest = line.substr(kStart.size());
    for (size_t comma; (comma = rest.find(',')) != std::string_view::npos; rest.remove_prefix(comma + 1))
        pieces.emplace_back(rest.substr(0, comma));
    pieces.emplace_back(rest);
    return pieces;
}

TEST(RunTexts, CounterColumnsAreTenStemsEachWithConfThenNconf)
{
    const auto& columns = update::kTotalCounterColumns;
    for (size_t i = 0; i < columns.size(); i += 2) {
        SCOPED_TRACE(columns[i]);
        const std::string_view conf = columns[i];
        ASSERT_GT(conf.size(), 4u);
        ASSERT_EQ(conf.substr(conf.size() - 4), "CONF");
        EXPECT_EQ(columns[i + 1], std::string(conf.substr(0, conf.size() - 4)) + "NCONF");
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(columns[j], conf) << "a stem repeats";
    }
}

TEST(RunTexts, TotalColumnsLineAddsTheCounterColumnsWithTheirSpacing)
{
    const std::vector<std::string> pieces = columnPieces(update::kTotalColumnsLine);
    ASSERT_EQ(pieces.size(), update::kTotalCounterColumns.size()) << update::kTotalColumnsLine;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string blank = i % 2 == 1 ? " " : "";
        EXPECT_EQ(pieces[i], blank + std::string(update::kTotalCounterColumns[i]) + " integer") << "column " << i;
    }
}

TEST(RunTexts, TotalStatementGivesAFreshTotalTheCounterColumnsAsLongs)
{
    const zelktest::TempDir dir;
    const std::string file = (dir.path() / "total.mdb").string();
    auto db = jet::Database::create(file);
    db->execute("create table total (id counter primary key, call varchar(20))");
    // As ADOQ sends it: the two lines, each ended by CR LF.
    db->execute(std::string(update::kAlterTotalLine) + "\r\n" + std::string(update::kTotalColumnsLine) + "\r\n");

    std::vector<std::string> expected = {"id", "call"};
    expected.insert(expected.end(), update::kTotalCounterColumns.begin(), update::kTotalCounterColumns.end());
    std::vector<std::string> names;
    for (const jet::ColumnDef& column : db->table("TOTAL").columns) {
        names.push_back(column.name);
        if (names.size() > 2) {
            EXPECT_EQ(column.type, jet::ColumnType::Long) << column.name;
        }
    }
    EXPECT_EQ(names, expected);
}

} // namespace
