// The statement lines of stages 7 and 8: the TOTAL line is rebuilt here from
// its ten stems and the spacing rule (blank inside a pair, none between pairs),
// so a slip in the long literal shows.
#include "update/run_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string totalLineFromStems(const std::vector<std::string>& stems)
{
    std::string line = "ADD column ";
    for (size_t i = 0; i < stems.size(); ++i) {
        if (i > 0)
            line += ",";
        line += stems[i] + "CONF integer, " + stems[i] + "NCONF integer";
    }
    return line;
}

TEST(RunTexts, TotalColumnsLineIsTheTwentyColumnsWithTheirSpacing)
{
    const std::vector<std::string> stems = {"EST", "LAT", "LIT", "POL", "CZE",
                                            "SLO", "HUN", "SL",  "MAL", "CYP"};
    EXPECT_EQ(update::kTotalColumnsLine.size(), 348u);
    EXPECT_EQ(std::string(update::kTotalColumnsLine), totalLineFromStems(stems));
    // The column list used to recognise an already extended TOTAL is the same.
    for (size_t i = 0; i < stems.size(); ++i) {
        EXPECT_EQ(update::kTotalCounterColumns[2 * i], stems[i] + "CONF");
        EXPECT_EQ(update::kTotalCounterColumns[2 * i + 1], stems[i] + "NCONF");
    }
}

} // namespace
