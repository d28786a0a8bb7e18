// A post while Access has the database open: refused by the engine before
// anything is written, its message carried to the window unchanged, the
// pending row kept for a post once Access has let the file go.
#include "fixture_copy.h"

#include "jet/jet_user_process.h"

#include "data/errors.h"

#include <fstream>
#include <iterator>

namespace {

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class AccessShare : public datatest::OldCursorCopy {};

TEST_F(AccessShare, APostWhileAccessHasTheFileOpenCarriesTheEnginesMessage)
{
    old->setTableName("pref");
    old->open();
    auto user = std::make_unique<zelktest::JetUserProcess>(pathOf("zelk.ldb"), 1, "OFFICE-PC", "Admin");
    ASSERT_TRUE(user->claimed());
    const std::string before = fileBytes(pathOf("zelk.mdb"));
    old->append();
    old->fieldByName("pref").setAsString("ZZ9");
    old->fieldByName("regnm").setAsString("Condivisa");
    try {
        old->post();
        ADD_FAILURE() << "the post went through while Access had the file open";
    } catch (const data::EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "zelk.mdb is open in Access on OFFICE-PC (Admin); close it there and try again");
    }
    EXPECT_EQ(fileBytes(pathOf("zelk.mdb")), before);
    EXPECT_EQ(old->state(), data::CursorState::Inserting);
    user.reset();
    old->post();
    EXPECT_EQ(old->state(), data::CursorState::Browsing);
}

} // namespace
