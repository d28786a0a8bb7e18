// The statement command: its text, its failures, and execution through the
// connection with the link made on demand.
#include "fixture_copy.h"

#include "data/errors.h"
#include "data/statement_command.h"
#include "data/table_cursor.h"

namespace {

// Checks a command object that collects SQL line by line and runs it over a connection. The text
// checks need neither file nor connection, while the others take a connection from the fixture and
// send table definitions through it. The connection's on/off state is shared between steps:
// execute switches it on, and switching it off breaks the command's link.
class Statement : public datatest::FixtureCopy {};

TEST(StatementText, EveryLineEndsWithCarriageReturnAndLineFeed)
{
    data::StatementCommand ADOQ("ADOQ");
    EXPECT_EQ(ADOQ.sqlText(), "");
    ADOQ.addSqlLine("alter table STATI");
    ADOQ.addSqlLine("add column CTRY varchar(2)");
    EXPECT_EQ(ADOQ.sqlText(), "alter table STATI\r\nadd column CTRY varchar(2)\r\n");
    ADOQ.clearSql();
    EXPECT_EQ(ADOQ.sqlText(), "");
    EXPECT_TRUE(ADOQ.sqlLines().empty());
    ADOQ.clearSql();
    EXPECT_EQ(ADOQ.sqlText(), "");
}

TEST(StatementText, AnEmptyTextFailsBeforeTheEngine)
{
    data::StatementCommand ADOQ("ADOQ");
    try {
        // No connection was given either, so the missing text has to be noticed first for the
        // message below to come out.
        ADOQ.execute();
        ADD_FAILURE() << "an empty statement was executed";
    } catch (const data::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "ADOQ: Missing SQL property");
    }
}

TEST_F(Statement, ExecuteLinksToTheConnectionSwitchingItOn)
{
    auto ADOold = connectionTo("ADOold", "zelk.mdb");
    data::StatementCommand ADOQ("ADOQ", ADOold.get());
    ADOQ.addSqlLine("create table STATI");
    ADOQ.addSqlLine("(CTRY varchar(2), INFO varchar(1))");
    EXPECT_FALSE(ADOold->connected());
    ADOQ.execute();
    EXPECT_TRUE(ADOold->connected());
    EXPECT_TRUE(ADOQ.linked());
    // Dropping the link here makes the second execute prove that it can link again.
    ADOold->setConnected(false);
    EXPECT_FALSE(ADOQ.linked());

    ADOQ.clearSql();
    ADOQ.addSqlLine("alter table STATI");
    ADOQ.addSqlLine("add column REGNR varchar(3), REGNM varchar(30)");
    ADOQ.execute();
    EXPECT_TRUE(ADOold->connected());

    data::TableCursor old("old", ADOold.get());
    old.setTableName("stati");
    old.open();
    // Two columns from the create and two from the single alter; the table is opened in lower case
    // though created as STATI.
    ASSERT_EQ(old.fieldCount(), 4u);
    EXPECT_EQ(old.fieldByName("regnm").size(), 30u);
}

TEST_F(Statement, AStatementTheEngineRefusesIsAnEngineFailure)
{
    auto ADOold = connectionTo("ADOold", "zelk.mdb");
    data::StatementCommand ADOQ("ADOQ", ADOold.get());
    ADOQ.addSqlLine("create table ZELK (x integer)");  // exists
    EXPECT_THROW(ADOQ.execute(), data::EOleException);
    // Lines accumulate, so without this the refused create would be sent again.
    ADOQ.clearSql();
    ADOQ.addSqlLine("this is no statement");
    EXPECT_THROW(ADOQ.execute(), data::EOleException);
}

} // namespace
