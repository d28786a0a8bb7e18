// Connection strings: the window's, exactly as written, and reading the
// properties that mean something to our engine out of any.
#include "data/connection.h"
#include "data/errors.h"

#include <gtest/gtest.h>

namespace {

// The whole string is compared at once, so the order of properties, the doubled quotes around
// empty values and the missing semicolon after the last property all count.
TEST(ConnectionString, TheWindowsStringInItsOrder)
{
    EXPECT_EQ(data::windowConnectionString("zelk.mdb"),
              "Provider=Microsoft.Jet.OLEDB.4.0;Password=\"\";User ID=Admin;Data Source=zelk.mdb;"
              "Mode=Share Deny None;Extended Properties=\"\";Jet OLEDB:System database=\"\";"
              "Jet OLEDB:Registry Path=\"\";Jet OLEDB:Database Password=\"\";Jet OLEDB:Engine Type=5;"
              "Jet OLEDB:Database Locking Mode=1;Jet OLEDB:Global Partial Bulk Ops=2;"
              "Jet OLEDB:Global Bulk Transactions=1;Jet OLEDB:New Database Password=\"\";"
              "Jet OLEDB:Create System Database=False;Jet OLEDB:Encrypt Database=False;"
              "Jet OLEDB:Don't Copy Locale on Compact=False;Jet OLEDB:Compact Without Replica Repair=False;"
              "Jet OLEDB:SFP=False");
}

TEST(ConnectionString, ParsesWhatOurEngineUses)
{
    // Feeding the writer's output to the parser ties the two together: a property written in a
    // form the parser rejects fails here.
    const data::ConnectionSettings s = data::parseConnectionString(data::windowConnectionString("newzelk.mdb"));
    EXPECT_EQ(s.provider, "Microsoft.Jet.OLEDB.4.0");
    EXPECT_EQ(s.dataSource, "newzelk.mdb");
    EXPECT_EQ(s.userId, "Admin");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.mode, "Share Deny None");
    EXPECT_FALSE(s.readOnly);
}

TEST(ConnectionString, QuotedValuesAndModes)
{
    struct Case { const char* text; const char* dataSource; const char* password; bool readOnly; };
    // In the first case the quoted semicolon belongs to the name, while key case and the spaces
    // around = and ; do not count. In the second, a quote doubled inside its own kind stands for
    // one, so "p""w" becomes p"w.
    const Case cases[] = {
        {"data source = \"a;b.mdb\" ; mode=Read", "a;b.mdb", "", true},
        {"Data Source='it''s.mdb';Password=\"p\"\"w\"", "it's.mdb", "p\"w", false},
        {"Data Source=x.mdb;Mode=Read|Share Deny None", "x.mdb", "", true},
        {"Data Source=x.mdb;Mode=ReadWrite;", "x.mdb", "", false},
    };
    for (const Case& c : cases) {
        const data::ConnectionSettings s = data::parseConnectionString(c.text);
        EXPECT_EQ(s.dataSource, c.dataSource) << c.text;
        EXPECT_EQ(s.password, c.password) << c.text;
        // Mode=Read sets the flag alone or joined by | to a share mode, but ReadWrite must not, so
        // matching on the prefix Read would fail the last case.
        EXPECT_EQ(s.readOnly, c.readOnly) << c.text;
    }
    // A file name that needs quotes is written with them and read back.
    EXPECT_EQ(data::parseConnectionString(data::windowConnectionString("my \"odd\";name.mdb")).dataSource,
              "my \"odd\";name.mdb");
}

TEST(ConnectionString, MalformedStringsAreEngineFailures)
{
    // In turn: a key without an equals sign, an unclosed quote, text after the closing quote, and
    // an unknown mode.
    for (const char* text : {"Data Source", "Data Source=\"x.mdb", "Data Source=\"x\"y", "Mode=Sideways"})
        EXPECT_THROW(data::parseConnectionString(text), data::EOleException) << text;
}

} // namespace
