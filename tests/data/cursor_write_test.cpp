// Changing rows through table cursors on copies of the fixtures: append,
// edit and post written through the engine at once, the pending-row rule, a
// refused post, empty texts by kind, cut texts, deletes, and that every
// value of every table survives being read as text and set back.
#include "fixture_copy.h"

#include "data/data_source.h"
#include "data/errors.h"
#include "data/table_cursor.h"

#include "jet/database.h"

#include <functional>
#include <optional>

namespace {

using data::CursorState;
using data::TableCursor;

// Exercises writing through a table cursor and checks each result twice: in the cursor's own state
// and values, and in the rows that a separate opening of the database file returns. A typical test
// opens a table on `old`, calls append() or edit(), sets fields as text and posts; helpers then
// fetch the stored row for comparison. The fixture copy is made anew for each test, so row counts
// start from known numbers: 124 in ZELK and 121 in PREF. Expected positions and column indexes are
// zero-based and tied to the fixtures' layout.
class CursorWrite : public datatest::OldCursorCopy {
protected:
    // Points `old` at another table. Closing first drops a row still pending without writing it,
    // so nothing carries over from the table opened before.
    void openOld(const std::string& table)
    {
        old->close();
        old->setTableName(table);
        old->open();
    }

    void set(const char* column, const std::string& text) { old->fieldByName(column).setAsString(text); }
    std::string get(const char* column) { return old->fieldByName(column).asString(); }

    // The rows of a table as the file holds them now, read by a second,
    // independent opening of the file.
    std::vector<jet::Row> rowsOnFile(const std::string& file, const std::string& table)
    {
        // The database is opened anew on each call, so a result shows what has reached the file
        // and not what the cursor holds in memory.
        auto db = jet::Database::open(pathOf(file));
        std::vector<jet::Row> rows;
        // The callback returns true for each row so that the scan goes on to the end; the tests
        // compare the size of the result with the full row count.
        db->scan(db->table(table).name, [&](jet::RowId, const jet::Row& r) {
            // The row arrives by reference and is copied here, so the vector stays valid after the
            // scan and after `db` is gone.
            rows.push_back(r);
            return true;
        });
        return rows;
    }

    // The file's row whose column `column` holds the text `value`.
    std::optional<jet::Row> rowOnFile(const std::string& table, size_t column, const std::string& value)
    {
        // The temporary vector lives until the loop ends, and a hit is copied into the optional.
        // The first match wins, compared exactly, letter case included; a value of another kind,
        // such as no value, is passed over. `column` is not checked, so it must lie within the
        // row.
        for (const jet::Row& r : rowsOnFile("zelk.mdb", table))
            if (const auto* s = std::get_if<std::string>(&r[column]); s && *s == value)
                return r;
        return std::nullopt;
    }
};

// Zero-based column positions in a row of ZELK, used to index a jet::Row directly. They must
// follow the column order of the fixture: 0 is `id`, and kRegione and kConf are the 1 and 7 that
// appear in the observer test's events.
constexpr size_t kRegione = 1, kNazione = 2, kData = 5, kAnno = 6, kConf = 7, kNote = 9;

// Follows one append from the empty pending row to the stored one, checking the file on both sides
// of the post.
TEST_F(CursorWrite, AnAppendedRowIsWrittenAtOnceAndBecomesTheLastRow)
{
    openOld("zelk");
    old->append();
    EXPECT_EQ(old->state(), CursorState::Inserting);
    EXPECT_EQ(get("regione"), "");  // a new row starts without values
    set("regione", "Neuland");
    set("anno", "2026");
    EXPECT_FALSE(rowOnFile("ZELK", kRegione, "Neuland"));  // nothing before the post
    old->post();
    EXPECT_EQ(old->state(), CursorState::Browsing);
    EXPECT_EQ(old->recordCount(), 125u);
    // The fixture's 124 rows take positions 0 to 123, so the new row stands at 124 and is the
    // current one after the post.
    EXPECT_EQ(old->currentRow(), std::optional<size_t>(124));
    EXPECT_EQ(get("regione"), "Neuland");
    // As the 125th row it still gets 127: the number does not come from the row count.
    EXPECT_EQ(get("id"), "127");  // the next autonumber
    const auto onFile = rowOnFile("ZELK", kRegione, "Neuland");
    ASSERT_TRUE(onFile);
    EXPECT_EQ((*onFile)[kAnno], jet::Value(int64_t{2026}));
    // The other letter case shows that the lookup ignores case for a row added after the table was
    // opened.
    EXPECT_TRUE(old->lookup("regione", "NEULAND"));  // a posted row is found
}

TEST_F(CursorWrite, AnEditRightAfterAnAppendKeepsTheNewRow)
{
    openOld("zelk");
    old->append();
    set("regione", "Neuland");
    // edit() on a row still being inserted must leave the state and the values set so far alone.
    // If it turned to an existing row, "Neuland" would be lost and the search of the file below
    // would find nothing.
    old->edit();
    EXPECT_EQ(old->state(), CursorState::Inserting);
    set("nazione", "Utopia");
    old->post();
    EXPECT_EQ(rowsOnFile("zelk.mdb", "ZELK").size(), 125u);
    const auto onFile = rowOnFile("ZELK", kRegione, "Neuland");
    ASSERT_TRUE(onFile);
    EXPECT_EQ((*onFile)[kNazione], jet::Value(std::string("Utopia")));
}

// With no row to edit, edit() behaves as append() does. A filter that no row passes brings this
// about although the table itself is not empty.
TEST_F(CursorWrite, AnEditWithoutACurrentRowStartsANewRow)
{
    openOld("pref");
    old->setFilter("pref = 'nosuch'");
    old->setFiltered(true);
    ASSERT_EQ(old->recordCount(), 0u);
    old->edit();
    EXPECT_EQ(old->state(), CursorState::Inserting);
    set("pref", "ZZ1");
    set("stpref", "ZZ");
    old->post();
    // The file is read without the filter, so all 121 fixture rows and the new one count, although
    // "ZZ1" does not pass the filter itself.
    EXPECT_EQ(rowsOnFile("zelk.mdb", "PREF").size(), 122u);
}

// Runs each way of leaving a pending row. Moving on posts the row if a column was set and drops it
// if none was; close() drops it either way.
TEST_F(CursorWrite, ThePendingRowRule)
{
    // One run: how the row becomes pending, whether a column is set, what then leaves the row, and
    // whether the file must show the change.
    struct Case {
        const char* name;
        bool append;                      // else edit the first row
        bool write;                       // set a column before the move
        std::function<void(TableCursor&)> move;
        bool written;                     // the change reached the file
    };
    const Case cases[] = {
        {"edit, write, next", false, true, [](TableCursor& c) { c.next(); }, true},
        {"edit, no write, next", false, false, [](TableCursor& c) { c.next(); }, false},
        {"edit, write, first", false, true, [](TableCursor& c) { c.first(); }, true},
        {"append, write, lookup", true, true, [](TableCursor& c) { c.lookup("regione", "Piemonte"); }, true},
        {"append, no write, first", true, false, [](TableCursor& c) { c.first(); }, false},
        {"append, write, append", true, true, [](TableCursor& c) { c.append(); }, true},
        {"append, write, close", true, true, [](TableCursor& c) { c.close(); }, false},
        {"edit, write, close", false, true, [](TableCursor& c) { c.close(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from fresh files, or the "RULE" stored by an earlier case would be
        // found again. The cursor is closed at the end of each pass, so no table is open on it
        // while the files are replaced.
        copyPair("basic");
        openOld("zelk");
        if (c.append)
            old->append();
        else
            old->edit();
        if (c.write)
            set("conf", "RULE");
        c.move(*old);
        // Only an append that was written adds a row: "append, write, lookup" expects 125, while
        // "edit, write, next" changes a row and stays at 124.
        const size_t expectedRows = 124 + ((c.append && c.written) ? 1 : 0);
        EXPECT_EQ(rowsOnFile("zelk.mdb", "ZELK").size(), expectedRows);
        EXPECT_EQ(rowOnFile("ZELK", kConf, "RULE").has_value(), c.written);
        // After close() there is no state to compare, and a second append() leaves the cursor
        // inserting again. That case is recognised by ", append" in its name, so renaming cases
        // can change what is checked; "append, no write, first" lacks the comma before the word
        // and is still checked.
        if (old->active() && std::string(c.name).find(", append") == std::string::npos) {
            EXPECT_EQ(old->state(), CursorState::Browsing);
        }
        old->close();
    }
}

// A post the engine refuses must lose nothing: state and values stay, so correcting the one bad
// column and posting again is enough. This is shown for a new row first and then for a changed
// one.
TEST_F(CursorWrite, ARefusedPostKeepsThePendingRowAndCarriesTheEnginesDescription)
{
    openOld("pref");
    old->append();
    set("pref", "I0");  // the primary key holds it already
    set("regnm", "Doppelt");
    try {
        old->post();
        ADD_FAILURE() << "a duplicate primary key was accepted";
    } catch (const data::EDatabaseError& e) {
        const std::string message = e.what();
        EXPECT_FALSE(message.empty());
        // rfind with start 0 can match only at the beginning, so it gives 0 exactly when the
        // message starts with the cursor's name.
        EXPECT_NE(message.rfind("old: ", 0), 0u) << message;  // no prefix
    }
    EXPECT_EQ(old->state(), CursorState::Inserting);
    EXPECT_EQ(get("regnm"), "Doppelt");
    set("pref", "ZZ9");
    old->post();
    EXPECT_EQ(old->state(), CursorState::Browsing);
    // 121 fixture rows and one more: the refused attempt left no row of its own.
    EXPECT_EQ(rowsOnFile("zelk.mdb", "PREF").size(), 122u);
    // Every value of the refused row reached the file with the second post.
    const auto added = rowOnFile("PREF", 0, "ZZ9");
    ASSERT_TRUE(added);
    // Index 3 is `regnm` in PREF; further down, index 5 is `search` and index 0 the key `pref`.
    EXPECT_EQ((*added)[3], jet::Value(std::string("Doppelt")));
    EXPECT_EQ(get("regnm"), "Doppelt");

    // The same for a refused change of a row.
    ASSERT_TRUE(old->lookup("pref", "I1"));
    old->edit();
    set("search", "Zweimal");
    set("pref", "I0");
    EXPECT_THROW(old->post(), data::EDatabaseError);
    // The refused change stays an edit and does not turn into an insert, so the next post still
    // goes to the same row.
    EXPECT_EQ(old->state(), CursorState::Editing);
    EXPECT_EQ(get("pref"), "I0");
    EXPECT_EQ(get("search"), "Zweimal");
    set("pref", "I1");
    // Going back to "I1" is no duplicate, since the only row with that key is the one being
    // edited.
    old->post();
    const auto changed = rowOnFile("PREF", 0, "I1");
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)[5], jet::Value(std::string("Zweimal")));
}

// The refusal comes from setting the field, before any post; the pending row is never posted here.
TEST_F(CursorWrite, AnAutonumberColumnCannotBeSet)
{
    openOld("zelk");
    old->append();
    try {
        set("id", "5");
        ADD_FAILURE() << "the autonumber was set";
    } catch (const data::EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Field 'id' cannot be modified");
    }
}

// What "" turns into depends on the column's kind, so one row sets it in four kinds and the file
// is checked for each.
TEST_F(CursorWrite, EmptyTextsByKindAndOverLongTexts)
{
    openOld("zelk");
    old->append();
    set("regione", "Leer");
    set("nazione", "");       // text: an empty text
    set("data", "");          // date and time: no value
    set("anno", "");          // whole number: no value
    set("note", "");          // long text: no value
    set("conf", "ABCDEFGHIJKLMN");  // Text 10: cut
    old->post();
    // Fourteen letters were set and ten remain, in the cursor as well as in the file.
    EXPECT_EQ(get("conf"), "ABCDEFGHIJ");
    const auto r = rowOnFile("ZELK", kRegione, "Leer");
    ASSERT_TRUE(r);
    // An empty text is a value of its own here, distinct from the nulls expected in the three
    // columns below.
    EXPECT_EQ((*r)[kNazione], jet::Value(std::string()));
    EXPECT_TRUE(jet::isNull((*r)[kData]));
    EXPECT_TRUE(jet::isNull((*r)[kAnno]));
    EXPECT_TRUE(jet::isNull((*r)[kNote]));
    EXPECT_EQ((*r)[kConf], jet::Value(std::string("ABCDEFGHIJ")));
}

// Changing a column that was just searched must also update what lookup() finds: the old text no
// longer leads to the row, the new one does.
TEST_F(CursorWrite, AnEditedKeyIsFoundUnderItsNewValueOnly)
{
    openOld("zelk");
    ASSERT_TRUE(old->lookup("regione", "Piemonte"));
    old->edit();
    set("regione", "Piemont");
    old->post();
    EXPECT_FALSE(old->lookup("regione", "Piemonte"));
    EXPECT_TRUE(old->lookup("regione", "piemont"));
    // Id 1 shows that the hit is the edited row itself under its new name.
    EXPECT_EQ(get("id"), "1");
}

TEST_F(CursorWrite, RecordFiftyNineIsCorrectedInPlace)
{
    openOld("zelk");
    // The key is given as a number here, not as text as in the other lookups.
    ASSERT_TRUE(old->lookup("id", data::LookupKey(59)));
    old->edit();
    set("regione", "Oberbayern");
    old->post();
    const auto r = rowOnFile("ZELK", kRegione, "Oberbayern");
    ASSERT_TRUE(r);
    // The same id and an unchanged count of 124 show that the row was changed where it was, not
    // added anew.
    EXPECT_EQ((*r)[0], jet::Value(int64_t{59}));
    EXPECT_EQ(rowsOnFile("zelk.mdb", "ZELK").size(), 124u);
}

// Beyond the missing row itself, another row must still be found by lookup after the deletion.
TEST_F(CursorWrite, DeleteRemovesTheCurrentRow)
{
    openOld("zelk");
    ASSERT_TRUE(old->lookup("regione", "Isola d'Elba"));
    old->deleteRecord();
    EXPECT_EQ(old->recordCount(), 123u);
    EXPECT_FALSE(old->lookup("regione", "Isola d'Elba"));
    EXPECT_TRUE(old->lookup("regione", "Sankt Gallen"));
    EXPECT_EQ(rowsOnFile("zelk.mdb", "ZELK").size(), 123u);
}

// Writes each notification down as a word and an index, so one vector comparison checks kind,
// position and order together. The index is a row position, except for "pending", where it is the
// column.
struct RowRecorder : data::CursorObserver {
    std::vector<std::string> events;
    void rowInserted(TableCursor&, size_t i) override { events.push_back("inserted " + std::to_string(i)); }
    void rowChanged(TableCursor&, size_t i) override { events.push_back("changed " + std::to_string(i)); }
    void rowRemoved(TableCursor&, size_t i) override { events.push_back("removed " + std::to_string(i)); }
    void pendingValueChanged(TableCursor&, size_t f) override { events.push_back("pending " + std::to_string(f)); }
};

TEST_F(CursorWrite, ObserversHearOfEachRowChange)
{
    data::DataSource Dataold("Dataold", old.get());
    RowRecorder grid;
    Dataold.addObserver(&grid);
    openOld("zelk");
    // Moves from row 0 to row 1, so the event expected from the edit is "changed 1" and cannot be
    // mistaken for a default of 0.
    old->next();
    old->edit();
    set("conf", "X");
    old->post();
    old->append();
    set("regione", "Neuland");
    old->post();
    old->deleteRecord();
    // Traced in order: setting `conf` gives "pending 7" and its post "changed 1"; setting
    // `regione` gives "pending 1" and its post "inserted 124". The posted row is current, so the
    // delete gives "removed 124". append() and edit() add no entry themselves.
    const std::vector<std::string> expected = {"pending 7", "changed 1", "pending 1", "inserted 124", "removed 124"};
    EXPECT_EQ(grid.events, expected);
}

// Every column of every row of every table, read as text and set back from
// that text, is stored exactly as it was.
TEST_F(CursorWrite, EveryValueSurvivesATextRoundTripThroughTheFile)
{
    copyPair("updated");
    for (const char* file : {"zelk.mdb", "newzelk.mdb"}) {
        // A connection and cursor of its own for each file, because the fixture's `old` is bound
        // to zelk.mdb.
        data::Connection connection("ADOold", data::windowConnectionString(pathOf(file)));
        TableCursor cursor("old", &connection);
        connection.setConnected(true);
        const std::vector<std::string> tables = connection.database().tableNames();
        for (const std::string& table : tables) {
            SCOPED_TRACE(std::string(file) + " " + table);
            const std::vector<jet::Row> before = rowsOnFile(file, table);
            cursor.close();
            cursor.setTableName(table);
            cursor.open();
            for (cursor.first(); !cursor.eof(); cursor.next()) {
                // All texts are collected before edit(), so they come from the stored row and not
                // from a pending one that is already partly set.
                std::vector<std::string> texts;
                for (size_t i = 0; i < cursor.fieldCount(); ++i)
                    texts.push_back(cursor.field(i).asString());
                cursor.edit();
                // Read-only columns are skipped, since setting one, such as an autonumber, throws.
                for (size_t i = 0; i < cursor.fieldCount(); ++i)
                    if (!cursor.field(i).readOnly())
                        cursor.field(i).setAsString(texts[i]);
                cursor.post();
            }
            const std::vector<jet::Row> after = rowsOnFile(file, table);
            // Stops the test on a mismatch, because the loops below index `after` by the positions
            // of `before`. Rows are paired by position, so the comparison also needs the scan
            // order to survive the rewriting.
            ASSERT_EQ(after.size(), before.size());
            const jet::TableDef& def = connection.database().table(table);
            for (size_t r = 0; r < before.size(); ++r) {
                for (size_t c = 0; c < before[r].size(); ++c) {
                    jet::Value expected = before[r][c];
                    // The kinds' two rules on empty texts: a text column reads
                    // no value as "" and stores "" as an empty text; a long
                    // text stores "" as no value.
                    const jet::ColumnType type = def.columns[c].type;
                    if (type == jet::ColumnType::Text && jet::isNull(expected))
                        expected = std::string();
                    if (type == jet::ColumnType::Memo && expected == jet::Value(std::string()))
                        expected = jet::Null{};
                    EXPECT_EQ(after[r][c], expected) << "row " << r << " column " << def.columns[c].name;
                }
            }
        }
    }
}

} // namespace
