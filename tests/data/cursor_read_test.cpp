// Table cursors on copies of the fixture databases: opening, the state and
// position rules, columns by name, lookups, filters, the closed-dataset and
// open-dataset failures, and what a switch-off of the connection does.
#include "fixture_copy.h"

#include "data/data_source.h"
#include "data/errors.h"
#include "data/table_cursor.h"

#include <functional>
#include <map>
#include <optional>

namespace {

using data::CursorState;
using data::TableCursor;

// The tests drive the inherited cursor old over the connection ADOold, usually by naming a table,
// opening it, moving or searching, and then checking state, row and column text. Counts and row
// numbers in the expectations are facts of the fixture databases, so changing those files changes
// the tests. Tests that need other connection settings or a second cursor build their own beside
// the inherited pair.
class CursorRead : public datatest::OldCursorCopy {
protected:
    // The cursor must be closed when the table changes, because setTableName refuses a different
    // name on an open dataset. Tests that visit a second table therefore call close first.
    void openOld(const std::string& table)
    {
        old->setTableName(table);
        old->open();
    }
};

// Runs f and expects an EDatabaseError with exactly this message.
void expectDatabaseError(const std::function<void()>& f, const std::string& message)
{
    try {
        f();
        // Reached when f returns normally. The failure is recorded without an exception, so the
        // caller goes on; an exception of another type passes the handler below and fails the
        // whole test.
        ADD_FAILURE() << "no failure, expected: " << message;
    } catch (const data::EDatabaseError& e) {
        EXPECT_EQ(e.what(), message);
    }
}

TEST_F(CursorRead, OpenStandsOnTheFirstRowWithTheTablesColumns)
{
    // The table is found although its letter case differs from the file's, so open ignores case
    // here.
    openOld("zelk");  // the file names it ZELK
    EXPECT_EQ(old->state(), CursorState::Browsing);
    EXPECT_EQ(old->recordCount(), 124u);
    EXPECT_EQ(old->currentRow(), std::optional<size_t>(0));
    EXPECT_TRUE(old->bof());
    EXPECT_FALSE(old->eof());
    // An assertion that stops the test, since the next lines index columns by number and would be
    // meaningless with another column count.
    ASSERT_EQ(old->fieldCount(), 10u);
    EXPECT_EQ(old->field(1).fieldName(), "regione");
    EXPECT_EQ(old->fieldByName("regione").asString(), "Piemonte");
    EXPECT_EQ(old->fieldByName("data").asString(), "1994-07-27 03:48:12");
    EXPECT_EQ(old->fieldByName("id").kind(), data::FieldKind::AutoInc);
    EXPECT_TRUE(old->fieldByName("id").readOnly());
    EXPECT_EQ(old->fieldByName("regione").size(), 50u);
}

TEST_F(CursorRead, OpeningSwitchesTheConnectionOnAndReadsTheNewTablesColumns)
{
    // The connection starts switched off, which makes the later check prove that open itself
    // switched it on.
    EXPECT_FALSE(ADOold->connected());
    openOld("ZELK");
    EXPECT_TRUE(ADOold->connected());
    old->close();
    openOld("dl");
    EXPECT_EQ(old->recordCount(), 26u);
    EXPECT_EQ(old->fieldCount(), 7u);
    // findField answers an unknown name with a null pointer, whereas fieldByName throws, so this
    // is the form to use when a column may be absent.
    EXPECT_EQ(old->findField("regione"), nullptr);
    EXPECT_EQ(old->fieldByName("aktiv").asString(), "True");
}

TEST_F(CursorRead, AMissingTableIsAnEngineFailureAndLeavesTheCursorClosed)
{
    old->setTableName("nosuch");
    EXPECT_THROW(old->open(), data::EOleException);
    // A failed open must leave no half-open state: the cursor still reports Closed after the
    // exception.
    EXPECT_EQ(old->state(), CursorState::Closed);
}

TEST_F(CursorRead, AMissingFileIsAnEngineFailureAndLeavesTheConnectionOff)
{
    data::Connection none("ADOnew", data::windowConnectionString(pathOf("absent.mdb")));
    EXPECT_THROW(none.setConnected(true), data::EOleException);
    EXPECT_FALSE(none.connected());
}

TEST_F(CursorRead, AFileWithADatabasePasswordIsRefused)
{
    const auto file = zelktest::corpusDir() / "jet4-password" / "mdbreader-V2000_with-password.mdb";
    data::Connection locked("ADOold", data::windowConnectionString(file.string()));
    try {
        locked.setConnected(true);
        ADD_FAILURE() << "opened a file with a database password";
    } catch (const data::EOleException& e) {
        // The wording of the refusal is left free; the test asks only for some text to show the
        // user.
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_FALSE(locked.connected());
}

TEST_F(CursorRead, TheDataSourceIsLookedForInTheWorkingDirectory)
{
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the test ends, or later tests with relative paths would be affected.
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(m_dir);
    data::Connection windowLike("ADOold", data::windowConnectionString("zelk.mdb"));
    TableCursor cursor("old", &windowLike);
    cursor.setTableName("zelk");
    // EXPECT_NO_THROW also catches a failing open, so the line that restores the directory is
    // still reached.
    EXPECT_NO_THROW(cursor.open());
    std::filesystem::current_path(before);
    // Counted after the directory has changed back: the relative name matters when opening, and
    // the open cursor keeps working afterwards.
    EXPECT_EQ(cursor.recordCount(), 124u);
}

TEST_F(CursorRead, OperationsOnAClosedCursorFail)
{
    const std::string closed = "old: Cannot perform this operation on a closed dataset";
    // Each operation is wrapped in a function so that one loop can check the same message for all
    // of them. The lambdas capture by reference and act on the fixture's cursor when called.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"record count", [&] { old->recordCount(); }},
        {"first", [&] { old->first(); }},
        {"next", [&] { old->next(); }},
        {"lookup", [&] { old->lookup("regione", "Piemonte"); }},
        {"append", [&] { old->append(); }},
        {"edit", [&] { old->edit(); }},
        {"post", [&] { old->post(); }},
    };
    for (const auto& [name, op] : operations) {
        SCOPED_TRACE(name);
        expectDatabaseError(op, closed);
    }
    // A closed cursor has no columns to search, so asking for one reports an unknown field and not
    // the closed dataset.
    expectDatabaseError([&] { old->fieldByName("regione"); }, "old: Field 'regione' not found");
    EXPECT_NO_THROW(old->close());
}

TEST_F(CursorRead, TableNameComparesExactlyAndChangesOnlyWhileClosed)
{
    openOld("ZELK");
    // Setting the name it already has is accepted even while open, because nothing changes.
    EXPECT_NO_THROW(old->setTableName("ZELK"));
    // The comparison is by exact letters, so zelk counts as a change from ZELK although open would
    // find the same table under either spelling.
    expectDatabaseError([&] { old->setTableName("zelk"); }, "old: Cannot perform this operation on an open dataset");
    EXPECT_EQ(old->tableName(), "ZELK");
    old->close();
    old->setTableName("zelk");
    EXPECT_EQ(old->tableName(), "zelk");
}

TEST_F(CursorRead, ColumnsByNameIgnoreLetterCase)
{
    copyPair("updated");
    openOld("stati");
    EXPECT_EQ(old->fieldByName("ctry").fieldName(), "CTRY");
    EXPECT_EQ(old->fieldByName("Regnm").fieldName(), "REGNM");
    expectDatabaseError([&] { old->fieldByName("country"); }, "old: Field 'country' not found");

    // The same names on the next table reach that table's columns.
    old->close();
    // Closing drops the columns, so a name that worked a moment ago is not found until the next
    // open. Code must not keep relying on a column across a close.
    expectDatabaseError([&] { old->fieldByName("ctry"); }, "old: Field 'ctry' not found");
    openOld("zip");
    EXPECT_EQ(old->fieldByName("Regnm").position(), 4u);
    EXPECT_EQ(old->fieldByName("Regnm").asString(), "LAZIO");
    expectDatabaseError([&] { old->fieldByName("ctry"); }, "old: Field 'ctry' not found");
}

TEST_F(CursorRead, NextOnTheLastRowSetsTheEndFlagAndStays)
{
    openOld("zelk");
    const size_t n = old->recordCount();
    // Starting at 1 gives n - 1 moves: with 124 rows, 123 moves lead from row 0 to row 123, the
    // last. Arriving there does not set the end flag; only a further next does.
    for (size_t i = 1; i < n; ++i)
        old->next();
    EXPECT_FALSE(old->eof());
    EXPECT_EQ(old->fieldByName("regione").asString(), "Isola d'Elba");
    old->next();
    EXPECT_TRUE(old->eof());
    EXPECT_EQ(old->currentRow(), std::optional<size_t>(n - 1));
    EXPECT_EQ(old->fieldByName("regione").asString(), "Isola d'Elba");
    // Another next past the end is harmless and does not move the row.
    old->next();
    EXPECT_EQ(old->currentRow(), std::optional<size_t>(n - 1));
    old->first();
    EXPECT_TRUE(old->bof());
    EXPECT_FALSE(old->eof());
    EXPECT_EQ(old->fieldByName("regione").asString(), "Piemonte");
}

TEST_F(CursorRead, GridMovesAndCancel)
{
    openOld("zelk");
    old->last();
    // Unlike reaching the last row with next, last sets the end flag at once.
    EXPECT_TRUE(old->eof());
    EXPECT_EQ(old->currentRow(), std::optional<size_t>(123));
    old->moveTo(1);
    // A move to a given row clears both flags.
    EXPECT_FALSE(old->bof() || old->eof());
    EXPECT_EQ(old->fieldByName("regione").asString(), "Valle d'Aosta");
    // From row 1 the first prior reaches row 0, and the second has nowhere to go and raises the
    // start flag.
    old->prior();
    old->prior();  // on the first row: the start flag, no move
    EXPECT_TRUE(old->bof());
    EXPECT_EQ(old->currentRow(), std::optional<size_t>(0));
    // Rows count from 0, so with 124 rows the highest valid number is 123 and 124 is the first one
    // refused.
    expectDatabaseError([&] { old->moveTo(124); }, "old: Row 124 is beyond the last row");
    old->edit();
    old->fieldByName("regione").setAsString("Changed");
    EXPECT_EQ(old->fieldByName("regione").asString(), "Changed");
    // The arguments are row 0 and column 1, which is regione. textAt reads the held row while the
    // field reads the pending edit, so the two differ until post or cancel.
    EXPECT_EQ(old->textAt(0, 1), "Piemonte");  // the held row is untouched before a post
    old->cancel();
    EXPECT_EQ(old->state(), CursorState::Browsing);
    EXPECT_EQ(old->fieldByName("regione").asString(), "Piemonte");
}

TEST_F(CursorRead, LookupsMatchWholeValuesAndMoveOnlyWhenFound)
{
    openOld("zelk");
    old->next();  // on "Valle d'Aosta"
    struct Case { const char* keys; data::LookupKey key; bool found; const char* regione; };
    // The order of the cases matters, as the cursor is not reset between them. A failed lookup
    // expects the row left by the case before: Oberbayern is not found, so the cursor still stands
    // on Oberbaiern, found by id 59.
    const Case cases[] = {
        {"id", data::LookupKey(59), true, "Oberbaiern"},
        {"regione", "Oberbayern", false, "Oberbaiern"},            // not found: stays put
        {"regione", "Valle d'Aosta", true, "Valle d'Aosta"},       // apostrophe in the key
        {"regione", "emilia-romagna", true, "Emilia-romagna"},     // letter case ignored
        {"regione", "EMILIA-ROMAGNA", true, "Emilia-romagna"},
        {"regione", "Emilia", false, "Emilia-romagna"},            // no partial match
        {" regione ", "Isola d'Elba", true, "Isola d'Elba"},       // names trimmed
        {"regione;call", data::LookupKey("Piemonte", "I1RHK"), true, "Piemonte"},
        {"regione;call", data::LookupKey("Piemonte", "I1UF"), false, "Piemonte"},  // both must match
        {"anno", "1998", true, nullptr},                           // a text key on a number column
        {"id", data::LookupKey(7), false, nullptr},                // a deleted row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // Taken as a copy before the lookup, to prove that a failed search leaves the row alone
        // even where the case names no expected text.
        const std::string before = old->fieldByName("regione").asString();
        EXPECT_EQ(old->lookup(c.keys, c.key), c.found);
        // A null regione means the case does not state the row's text, so only the result and the
        // flags or the unchanged row are checked.
        if (c.regione) {
            EXPECT_EQ(old->fieldByName("regione").asString(), c.regione);
        }
        if (!c.found) {
            EXPECT_EQ(old->fieldByName("regione").asString(), before);
        } else {
            // A found row counts as a plain position, so both flags are cleared.
            EXPECT_FALSE(old->bof());
            EXPECT_FALSE(old->eof());
        }
    }
    expectDatabaseError([&] { old->lookup("regione;nosuch", data::LookupKey("a", "b")); }, "old: Field 'nosuch' not found");
    // Two columns with a single key value are an engine failure, whereas the unknown column above
    // is a database error. Callers that catch only one type miss the other.
    EXPECT_THROW(old->lookup("regione;call", "Piemonte"), data::EOleException);
}

TEST_F(CursorRead, LookupOnTwoTextColumnsOfZip)
{
    openOld("zip");
    EXPECT_TRUE(old->lookup("pfx;zip_i", data::LookupKey("I", "00165")));
    EXPECT_EQ(old->fieldByName("zip_f").asString(), "00171");
    // The two keys must match in the same row. Prefix HB9 does occur, as the next search shows,
    // but not together with 6500.
    EXPECT_FALSE(old->lookup("pfx;zip_i", data::LookupKey("HB9", "6500")));
    EXPECT_TRUE(old->lookup("pfx;zip_i", data::LookupKey("hb9", "8000")));
    EXPECT_EQ(old->fieldByName("pfx").asString(), "HB9");
}

TEST_F(CursorRead, AnEmptyKeyTextFindsTheEmptyTextNotAMissingValue)
{
    openOld("dl");
    // Stops the test when nothing is found, because the checks below would then describe whatever
    // row the cursor was on before.
    ASSERT_TRUE(old->lookup("dok", ""));
    EXPECT_EQ(old->fieldByName("dok").asString(), "");
    EXPECT_EQ(old->fieldByName("regnm").asString(), "");
    EXPECT_EQ(old->fieldByName("mitglieder").asString(), "");  // no value reads as ""
}

TEST_F(CursorRead, OfSeveralMatchesTheFirstIsFound)
{
    openOld("dl");
    ASSERT_TRUE(old->lookup("dok", "C"));
    EXPECT_EQ(old->fieldByName("id").asString(), "1");
    EXPECT_EQ(old->fieldByName("regnm").asString(), "Oberbayern");
}

TEST_F(CursorRead, FilterSelectsRowsAndCountsOnlyThose)
{
    // The full count is taken first, so the test can show that switching the filter off brings
    // back every row.
    openOld("pref");
    const size_t all = old->recordCount();
    old->setFilter("stpref = 'SM'");
    EXPECT_EQ(old->recordCount(), all);  // the switch is off: only remembered
    old->setFiltered(true);
    EXPECT_EQ(old->recordCount(), 10u);
    EXPECT_EQ(old->currentRow(), std::optional<size_t>(0));
    EXPECT_EQ(old->fieldByName("stpref").asString(), "SM");
    // Begins at 1 because switching the filter on already placed the cursor on the first match.
    // Nine moves reach the tenth row and the tenth move sets the end flag, giving 10.
    size_t seen = 1;
    for (old->next(); !old->eof(); old->next()) {
        EXPECT_EQ(old->fieldByName("stpref").asString(), "SM");
        ++seen;
    }
    EXPECT_EQ(seen, 10u);
    // With the switch already on, a new filter text takes effect at once.
    old->setFilter("stpref = 'nosuch'");
    EXPECT_EQ(old->recordCount(), 0u);
    // With no rows both flags are true together, so a loop that runs until eof does nothing on an
    // empty set.
    EXPECT_TRUE(old->bof() && old->eof());
    EXPECT_EQ(old->fieldByName("pref").asString(), "");  // no current row: every column reads ""
    old->setFiltered(false);
    EXPECT_EQ(old->recordCount(), all);
}

// Under a filter a lookup reaches only the rows shown, and places the cursor
// by its position among them.
TEST_F(CursorRead, ALookupUnderAFilterFindsOnlyRowsShown)
{
    openOld("pref");
    old->setFilter("stpref = 'SM'");
    old->setFiltered(true);
    ASSERT_TRUE(old->lookup("pref", "SM2"));
    // Row numbers count within the filtered rows, so 2 is the third SM row and not its place in
    // the table. The same number can mean another row once the filter changes.
    EXPECT_EQ(old->currentRow(), std::optional<size_t>(2));
    EXPECT_EQ(old->fieldByName("country").asString(), "Sverige");
    EXPECT_FALSE(old->lookup("pref", "IK0"));
    EXPECT_EQ(old->currentRow(), std::optional<size_t>(2));
    old->setFiltered(false);
    ASSERT_TRUE(old->lookup("pref", "IK0"));
    // With the filter off, numbers count over the whole table again, and the row hidden a moment
    // ago is found at 10.
    EXPECT_EQ(old->currentRow(), std::optional<size_t>(10));
}

TEST_F(CursorRead, AFilterSetWhileClosedAppliesAtTheNextOpen)
{
    // Switch and text are both set before any table is open, and the switch comes first, so
    // neither may depend on columns being known yet.
    old->setFiltered(true);
    old->setFilter("stpref = 'SM' AND country = 'Sverige'");
    openOld("pref");
    EXPECT_EQ(old->recordCount(), 3u);  // SM0, SM2, SM8
}

TEST_F(CursorRead, AMalformedFilterIsAnEngineFailure)
{
    openOld("pref");
    // Switched on before the bad text is set, so the filter is checked inside setFilter and the
    // exception comes from there.
    old->setFiltered(true);
    EXPECT_THROW(old->setFilter("stpref = 'SM"), data::EOleException);
    // The rejected text is not kept, and the cursor goes on browsing with the filter it had.
    EXPECT_EQ(old->filter(), "");
    EXPECT_EQ(old->state(), CursorState::Browsing);
    old->close();
    // While closed there are no columns to check against, so the unknown column is accepted here
    // and reported by open, which then leaves the cursor closed.
    old->setFilter("nosuch = 1");
    EXPECT_THROW(old->open(), data::EOleException);
    EXPECT_EQ(old->state(), CursorState::Closed);
}

TEST_F(CursorRead, SettingOrPostingWhileBrowsingFails)
{
    openOld("zelk");
    expectDatabaseError([&] { old->fieldByName("regione").setAsString("x"); }, "old: Dataset not in edit or insert mode");
    expectDatabaseError([&] { old->post(); }, "old: Dataset not in edit or insert mode");
}

TEST_F(CursorRead, AReadOnlyConnectionRefusesChanges)
{
    // Mode=Read is what makes the connection read-only; the cursor itself has no such setting
    // here.
    data::Connection readOnly("ADOold", "Data Source=" + pathOf("zelk.mdb") + ";Mode=Read");
    TableCursor cursor("old", &readOnly);
    cursor.setTableName("zelk");
    cursor.open();
    expectDatabaseError([&] { cursor.append(); }, "old: Cannot modify a read-only dataset");
    expectDatabaseError([&] { cursor.edit(); }, "old: Cannot modify a read-only dataset");
    // The refusal comes before any change of state, so no pending row is left to cancel.
    EXPECT_EQ(cursor.state(), CursorState::Browsing);
}

TEST_F(CursorRead, SwitchOffClosesTheCursorsAndSwitchOnReopensNone)
{
    // A second cursor on the same connection shows that the switch-off reaches all of its cursors
    // and not just the one opened first.
    data::TableCursor second("old2", ADOold.get());
    openOld("zelk");
    second.setTableName("dl");
    second.open();
    old->append();  // a pending row, discarded by the switch-off
    // No post or cancel is needed first: the switch-off drops the pending row and closes both
    // cursors without an exception.
    ADOold->setConnected(false);
    EXPECT_FALSE(ADOold->connected());
    EXPECT_EQ(old->state(), CursorState::Closed);
    EXPECT_EQ(second.state(), CursorState::Closed);
    EXPECT_NO_THROW(old->close());
    ADOold->setConnected(true);
    EXPECT_EQ(old->state(), CursorState::Closed);
    ADOold->setConnected(false);
    old->open();  // switches the connection on again
    EXPECT_TRUE(ADOold->connected());
    EXPECT_EQ(old->recordCount(), 124u);  // the discarded row was never written
}

TEST_F(CursorRead, DestroyingTheConnectionFirstLeavesTheCursorClosed)
{
    openOld("zelk");
    // Reverses the usual order of destruction. The cursor must be closed and lose its pointer to
    // the connection, or later calls would reach a destroyed object; open then reports the missing
    // connection.
    ADOold.reset();
    EXPECT_EQ(old->state(), CursorState::Closed);
    EXPECT_EQ(old->connection(), nullptr);
    expectDatabaseError([&] { old->open(); }, "old: Missing Connection or ConnectionString");
}

// An observer that writes down what it is told.
struct Recorder : data::CursorObserver {
    std::vector<std::string> events;
    void cursorOpened(TableCursor&) override { events.push_back("opened"); }
    void cursorClosed(TableCursor&) override { events.push_back("closed"); }
    // The state is written as its number, so reordering CursorState changes the expected texts: 1
    // is Browsing and 0 is Closed in the list below.
    void stateChanged(TableCursor&, CursorState s) override { events.push_back("state " + std::to_string(static_cast<int>(s))); }
    void currentChanged(TableCursor&, std::optional<size_t> row) override
    {
        events.push_back(row ? "current " + std::to_string(*row) : "current none");
    }
    void rowsReset(TableCursor&) override { events.push_back("reset"); }
};

TEST_F(CursorRead, TheDataSourceForwardsEveryChange)
{
    data::DataSource Dataold("Dataold", old.get());
    Recorder grid;
    // Registered before the open, so that the opening events are recorded too.
    Dataold.addObserver(&grid);
    openOld("zelk");
    old->next();
    old->lookup("regione", "Piemonte");
    old->setFilter("regione = 'Isola d''Elba'");
    old->setFiltered(true);
    old->close();
    // Opening gives opened, state 1 and current 0; next gives current 1; the lookup returns to
    // current 0. setFilter adds nothing while the switch is off, setFiltered gives reset and
    // current 0, and close gives closed and then state 0. The order is part of what is checked.
    const std::vector<std::string> expected = {"opened", "state 1", "current 0", "current 1", "current 0",
                                               "reset", "current 0", "closed", "state 0"};
    EXPECT_EQ(grid.events, expected);
}

// Every value the fixtures hold, read as text, converts back to itself (the
// file round trip through posts is in cursor_write_test.cpp).
TEST_F(CursorRead, EveryFixtureValueConvertsBackFromItsText)
{
    copyPair("updated");
    for (const char* file : {"zelk.mdb", "newzelk.mdb"}) {
        data::Connection connection("ADOold", data::windowConnectionString(pathOf(file)));
        connection.setConnected(true);
        TableCursor cursor("old", &connection);
        for (const std::string& table : connection.database().tableNames()) {
            SCOPED_TRACE(std::string(file) + " " + table);
            // An open cursor refuses a new table name, so it is closed on every pass; on the first
            // pass this does nothing.
            cursor.close();
            cursor.setTableName(table);
            cursor.open();
            size_t values = 0;
            for (cursor.first(); !cursor.eof(); cursor.next()) {
                for (size_t i = 0; i < cursor.fieldCount(); ++i) {
                    const data::Field& f = cursor.field(i);
                    const std::string text = f.asString();
                    jet::Value expected = f.value();
                    // A text column reads no value as "", which sets an empty
                    // text; a long text stores "" as no value (the kinds' rules).
                    if (f.isNull() && f.kind() == data::FieldKind::WideString)
                        expected = std::string();
                    if (text.empty() && f.kind() == data::FieldKind::Memo)
                        expected = jet::Null{};
                    // The conversion uses just the text and the column's definition, so nothing is
                    // written to the database.
                    EXPECT_EQ(data::textToValue(text, f.def()), expected) << f.fieldName() << " read as '" << text << "'";
                    ++values;
                }
            }
            // Guards against a loop that ends early: rows times columns must equal the values
            // visited, so 26 rows of 7 columns need 182. An empty table gives 0 on both sides.
            EXPECT_EQ(values, cursor.recordCount() * cursor.fieldCount());
        }
    }
}

// The same for files Access and other programs wrote, with column types the
// fixtures lack (Numeric, Currency, Single, Byte, OLE) and dates written by
// Access itself.
TEST_F(CursorRead, EveryCorpusValueConvertsBackFromItsText)
{
    // Keyed by the kind's number. Reading a kind that was never counted yields 0, which the
    // closing checks then report.
    std::map<size_t, size_t> checked;  // values checked, by kind
    for (const char* name : {"jackcess-testV2000.mdb", "jackcess-fixedNumericTestV2000.mdb",
                             "mdbtestdata-DateTestDatabase.mdb", "statdata-Northwind.mdb", "jackcess-test2V2000.mdb"}) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file(zelktest::corpusDir() / "jet4" / name, m_dir / name);
        data::Connection connection("ADOold", "Data Source=" + pathOf(name) + ";Mode=Read");
        connection.setConnected(true);
        TableCursor cursor("old", &connection);
        for (const std::string& table : connection.database().tableNames()) {
            SCOPED_TRACE(table);
            cursor.close();
            cursor.setTableName(table);
            try {
                cursor.open();
            } catch (const data::EOleException&) {
                // Leaves just this table out. The cursor is closed again at the top of the next
                // pass, so a failed open does not disturb the following table.
                continue;  // a table the engine cannot read is the reader's business
            }
            for (cursor.first(); !cursor.eof(); cursor.next()) {
                for (size_t i = 0; i < cursor.fieldCount(); ++i) {
                    const data::Field& f = cursor.field(i);
                    const std::string text = f.asString();
                    jet::Value expected = f.value();
                    if (f.isNull() && f.kind() == data::FieldKind::WideString)
                        expected = std::string();
                    // Blob and VarBytes join Memo here: empty text sets no value for these kinds,
                    // so an empty stored value is expected to come back as Null.
                    if (text.empty() && (f.kind() == data::FieldKind::Memo || f.kind() == data::FieldKind::Blob
                                         || f.kind() == data::FieldKind::VarBytes))
                        expected = jet::Null{};
                    if (f.kind() == data::FieldKind::VarBytes && f.size() > 0 && text.size() > f.size())
                        continue;  // longer than its column says: set would cut it
                    // Declared outside the try block so that the comparison can follow it. A
                    // conversion that throws is recorded for this one value, and the loop goes on
                    // to the next column.
                    jet::Value back;
                    try {
                        back = data::textToValue(text, f.def());
                    } catch (const std::exception& e) {
                        ADD_FAILURE() << f.fieldName() << " read as '" << text << "' does not set back: " << e.what();
                        continue;
                    }
                    EXPECT_EQ(back, expected) << f.fieldName() << " read as '" << text << "'";
                    // Counted only after a conversion that did not throw, so skipped values add
                    // nothing. Without these counts the test would pass even if the files held no
                    // value of some kind.
                    ++checked[static_cast<size_t>(f.kind())];
                }
            }
        }
    }
    // Each of these kinds met at least once (no corpus file holds a GUID
    // value; text_forms_test.cpp covers that kind).
    for (data::FieldKind kind : {data::FieldKind::Bcd, data::FieldKind::Currency, data::FieldKind::Float,
                                 data::FieldKind::Word, data::FieldKind::Blob,
                                 data::FieldKind::DateTime, data::FieldKind::Boolean, data::FieldKind::Smallint})
        EXPECT_GT(checked[static_cast<size_t>(kind)], 0u) << "kind " << static_cast<int>(kind);
}

} // namespace
