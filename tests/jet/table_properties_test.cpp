// Table properties blobs: Required properties added to no blob and to one
// that already holds names and chunks, read back; damaged blobs refused.
#include "jet/errors.h"
#include "jet/schema/table_properties.h"

#include <gtest/gtest.h>

using namespace jet;

TEST(TableProperties, RequiredColumnsAddedAndReadBack)
{
    const Bytes fresh = withRequiredColumns({}, {"CTRY", "Größe"});
    ASSERT_GE(fresh.size(), 4u);
    EXPECT_EQ(std::string(fresh.begin(), fresh.begin() + 3), "MR2");
    EXPECT_EQ(requiredColumns(fresh), (std::vector<std::string>{"CTRY", "Größe"}));

    // A blob that has its names already: "Required" joins the end of the list,
    // the chunks there stay as they are.
    const Bytes more = withRequiredColumns(fresh, {"x"});
    EXPECT_EQ(requiredColumns(more), (std::vector<std::string>{"CTRY", "Größe", "x"}));
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), more.begin())) << "the existing chunks changed";

    EXPECT_EQ(requiredColumns(withRequiredColumns({}, {})), std::vector<std::string>{});
}

TEST(TableProperties, DamagedBlobsAreRefused)
{
    const Bytes good = withRequiredColumns({}, {"a"});
    EXPECT_THROW(withRequiredColumns(Bytes{'K', 'K', 'D', 0}, {"a"}), CorruptError);
    Bytes cut = good;
    cut.resize(good.size() - 3);
    EXPECT_THROW(requiredColumns(cut), CorruptError);
    Bytes longChunk = good;
    longChunk[4] = 0xFF;
    EXPECT_THROW(withRequiredColumns(longChunk, {"b"}), CorruptError);
}
