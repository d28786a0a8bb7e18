// The reader on real files: opening (formats, passwords), tables, rows and
// RowIds, and the page cache bound.
#include "reader_support.h"

#include "jet/db/database_impl.h"
#include "jet/errors.h"
#include "jet/format/data_page.h"
#include "jet/format/format.h"
#include "jet/format/header.h"
#include "jet/storage/pager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace readertest;

namespace {

// Returns what() of the E that `f` throws; E must be named by the caller, since nothing in the
// arguments tells it. An exception of an unrelated type escapes and fails the test. If nothing is
// thrown, the empty string makes the caller's searches for words fail as well.
template <typename E>
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    ADD_FAILURE() << "expected an exception";
    return {};
}

// Unmasks page 0, lets `change` edit it, masks it again.
std::vector<uint8_t> withHeaderChange(std::vector<uint8_t> bytes, const std::function<void(uint8_t*)>& change)
{
    // The mask is its own inverse, so the same call removes it and puts it back. `bytes` is taken
    // by value, so the caller's copy stays as it was.
    jet::toggleHeaderMask(bytes.data(), jet::format::kJet4PageSize);
    change(bytes.data());
    jet::toggleHeaderMask(bytes.data(), jet::format::kJet4PageSize);
    return bytes;
}

void overwrite(std::vector<uint8_t>& bytes, size_t at, std::string_view text)
{
    // Writes no terminator and keeps the length; at() throws if the text would run past the end.
    for (size_t i = 0; i < text.size(); ++i)
        bytes.at(at + i) = static_cast<uint8_t>(text[i]);
}

} // namespace

TEST(ReaderOpen, PasswordFilesNeedTheirPassword)
{
    ZELK_REQUIRE_SHARED();
    struct Case {
        const char* file;
        const char* password;
    };
    const Case cases[] = {{"mdbreader-V2000_with-password.mdb", "password"},
                          {"kbfakt-kbfakt5.mdb", "chopper"},
                          {"ucanaccess-password.mdb", "ucanaccess"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (zelktest::corpusDir() / "jet4-password" / c.file).string();
        const std::string none = messageOf<jet::PasswordError>([&] { jet::Database::open(path, readOnly()); });
        EXPECT_NE(none.find("password"), std::string::npos) << none;
        EXPECT_NE(none.find(c.file), std::string::npos) << none;
        // One extra character must be refused, so comparing just the stored password's length is
        // not enough. "PASSWORD" below differs from the first file's password in case alone.
        EXPECT_THROW(jet::Database::open(path, readOnly(std::string(c.password) + "x")), jet::PasswordError);
        EXPECT_THROW(jet::Database::open(path, readOnly("PASSWORD")), jet::PasswordError);
        EXPECT_NO_THROW(jet::Database::open(path, readOnly(c.password)));
        // The message of a refusal never shows the stored password (the
        // word "password" itself is part of every such message).
        const std::string withoutPath = none.substr(none.find(c.file) + std::strlen(c.file));
        // The search starts after the file name because ucanaccess-password.mdb has its own
        // password, ucanaccess, in its name. The file whose password is "password" is left out, as
        // that word is expected in the message.
        if (std::string(c.password) != "password") {
            EXPECT_EQ(withoutPath.find(c.password), std::string::npos) << none;
        }
    }
}

TEST(ReaderOpen, FileWithoutPasswordIgnoresAGivenOne)
{
    ZELK_REQUIRE_SHARED();
    auto db = jet::Database::open(jet4("mdbreader-V2003_no-password.mdb").string(), readOnly("anything"));
    EXPECT_EQ(db->formatName(), "Jet4");
}

TEST(ReaderOpen, Jet3IsRefusedNamingTheFormat)
{
    ZELK_REQUIRE_SHARED();
    for (const auto& entry : std::filesystem::directory_iterator(zelktest::corpusDir() / "jet3")) {
        SCOPED_TRACE(entry.path().string());
        const std::string msg =
            messageOf<jet::UnsupportedError>([&] { jet::Database::open(entry.path().string(), readOnly()); });
        EXPECT_NE(msg.find("Jet 3 (Access 97)"), std::string::npos) << msg;
    }
}

TEST(ReaderOpen, OtherFormatsAreRefused)
{
    ZELK_REQUIRE_SHARED();
    const auto original = fileBytes(jet4("jackcess-empty.mdb"));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* expected;
    };
    auto ace = original;
    // ACE differs in both the version byte and the engine name. The MSISAM copy keeps the original
    // version byte, so the name alone has to give it away. Both fields are edited without
    // unmasking, unlike the encoding key below.
    ace[jet::format::kHeaderVersionOffset] = 2;
    overwrite(ace, jet::format::kHeaderEngineNameOffset, "Standard ACE DB");
    auto msisam = original;
    overwrite(msisam, jet::format::kHeaderEngineNameOffset, "MSISAM Database");
    // Just one byte of the key changes and the other pages stay plain, so the refusal has to come
    // from the header and not from unreadable pages.
    const auto encrypted = withHeaderChange(original, [](uint8_t* p) { p[jet::format::kHeaderEncodingKeyOffset] = 0x5a; });
    const Case cases[] = {{"ACE", ace, "ACE12"}, {"MSISAM", msisam, "MSISAM"}, {"encrypted", encrypted, "encrypted"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.bytes);
        const std::string msg = messageOf<jet::UnsupportedError>([&] { jet::Database::open(file.path(), readOnly()); });
        EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
    }
}

TEST(ReaderOpen, NonDatabasesAreCorrupt)
{
    // The first two inputs are shorter than one 4096-byte page; the other two have whole pages
    // (two and four) but no engine name.
    const std::vector<std::vector<uint8_t>> inputs = {
        {}, std::vector<uint8_t>(100, 'x'), std::vector<uint8_t>(8192, 0), std::vector<uint8_t>(4096 * 4, 0xff)};
    for (const auto& bytes : inputs) {
        TempFile file(bytes);
        const std::string msg = messageOf<jet::CorruptError>([&] { jet::Database::open(file.path(), readOnly()); });
        EXPECT_NE(msg.find(file.path()), std::string::npos) << msg;
    }
    // The header read on its own: the engine name, but cut before the version byte.
    std::vector<uint8_t> cut(jet::format::kHeaderVersionOffset, 0);
    // cut.size() equals kHeaderVersionOffset, so the version byte's index is the first one past
    // the end. With the name correct, the refusal has to come from the length.
    std::memcpy(cut.data() + jet::format::kHeaderEngineNameOffset, jet::format::kEngineNameJet,
                jet::format::kHeaderEngineNameSize);
    EXPECT_THROW(jet::readHeader(cut, "cut.mdb"), jet::CorruptError);
    // A missing path and a directory give IoError, which keeps them apart from files that can be
    // read but hold the wrong bytes.
    EXPECT_THROW(jet::Database::open("/nonexistent/dir/x.mdb", readOnly()), jet::IoError);
    EXPECT_THROW(jet::Database::open(std::filesystem::temp_directory_path().string(), readOnly()), jet::IoError);
    // A FIFO with no writer would block an ordinary open.
    const std::string fifo = ::testing::TempDir() + "reader_test." + std::to_string(::getpid()) + ".fifo";
    // This must be an ASSERT: without the FIFO, the open below would throw IoError for a missing
    // file and the check would prove nothing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(jet::Database::open(fifo, readOnly()), jet::IoError);
    ::unlink(fifo.c_str());
}

TEST(ReaderOpen, PasswordIsSetInTheHeader)
{
    ZELK_REQUIRE_SHARED();
    // Writing a password into a copy (masked with the creation date) makes
    // it one that needs the password.
    auto bytes = withHeaderChange(fileBytes(jet4("jackcess-empty.mdb")), [](uint8_t* p) {
        double created;
        std::memcpy(&created, p + jet::format::kHeaderCreationDateOffset, 8);
        // The mask is the whole days of the creation date, as four little-endian bytes. A date of
        // 38000.6 gives 38000 = 0x9470, so the bytes 70 94 00 00, repeated over the field. Going
        // through int32_t keeps a negative date defined, which a direct conversion to unsigned
        // would not be.
        const auto mask = static_cast<uint32_t>(static_cast<int32_t>(std::floor(created)));
        const std::u16string pw = u"Zelk";
        for (size_t i = 0; i < jet::format::kHeaderPasswordSizeJet4; ++i) {
            // The password is laid out as UTF-16, low byte first, and padded with zeros. 'Z' gives
            // 5A 00, which under the mask bytes 70 94 is stored as 2A 94. Past the fourth
            // character the plain byte is 0, so the field holds the bare mask there.
            const uint8_t plain = i / 2 < pw.size() ? static_cast<uint8_t>(pw[i / 2] >> (8 * (i % 2))) : 0;
            p[jet::format::kHeaderPasswordOffset + i] = plain ^ static_cast<uint8_t>(mask >> (8 * (i % 4)));
        }
    });
    TempFile file(bytes);
    EXPECT_THROW(jet::Database::open(file.path(), readOnly()), jet::PasswordError);
    EXPECT_THROW(jet::Database::open(file.path(), readOnly("zelk")), jet::PasswordError);
    EXPECT_NO_THROW(jet::Database::open(file.path(), readOnly("Zelk")));
}

TEST(ReaderTables, NamesLookupsAndDefinitions)
{
    ZELK_REQUIRE_SHARED();
    auto db = jet::Database::open(jet4("jackcess-testV2000.mdb").string(), readOnly());
    const auto names = db->tableNames();
    ASSERT_FALSE(names.empty());
    for (const auto& n : names)
        EXPECT_NE(n.rfind("MSys", 0), 0u) << n;
    EXPECT_TRUE(db->hasTable("table1"));
    EXPECT_TRUE(db->hasTable("TABLE1"));
    // System tables are left out of tableNames() but can still be looked up by name.
    EXPECT_TRUE(db->hasTable("MSysObjects"));
    EXPECT_FALSE(db->hasTable("NoSuchTable"));
    EXPECT_THROW(db->table("NoSuchTable"), jet::SchemaError);
    const jet::TableDef& t = db->table("table1");
    // The definition keeps the spelling stored in the file, whatever case the lookup used.
    EXPECT_EQ(t.name, "Table1");
    ASSERT_EQ(t.columns.size(), 9u);
    EXPECT_EQ(t.columns[0].name, "A");
    EXPECT_EQ(t.columns[0].type, jet::ColumnType::Text);
    EXPECT_EQ(t.columns[0].size, 100);
    EXPECT_EQ(t.columns[8].type, jet::ColumnType::Boolean);
    EXPECT_EQ(t.columns[0].codePage, jet::implOf(*db).header.codePage);
    EXPECT_NE(t.columns[0].codePage, 0);
    // The result is a zero-based position in `columns`, found without regard to case.
    EXPECT_EQ(t.findColumn("h"), std::optional<size_t>(7));
    EXPECT_EQ(&db->table("Table1"), &t); // cached

    jet::Row first;
    db->scan("Table1", [&](jet::RowId, const jet::Row& r) {
        first = r;
        // Returning false ends the scan after one row. The row is copied out because the callback
        // gets just a reference.
        return false;
    });
    ASSERT_EQ(first.size(), 9u);
    EXPECT_EQ(first[0], jet::Value(std::string("abcdefg")));
    // Integers of different sizes all come back as int64_t, and the comparison covers the type
    // held as well as the number.
    EXPECT_EQ(first[2], jet::Value(int64_t(2)));
    EXPECT_EQ(first[3], jet::Value(int64_t(222)));
    EXPECT_EQ(first[4], jet::Value(int64_t(333333333)));
    EXPECT_EQ(first[5], jet::Value(444.555));
    // Currency counts ten-thousandths, so 35000 is 3.5.
    EXPECT_EQ(first[7], jet::Value(jet::Currency{35000}));
    EXPECT_EQ(first[8], jet::Value(true));
}

TEST(ReaderTables, IndexesOfADefinition)
{
    ZELK_REQUIRE_SHARED();
    auto db = jet::Database::open(jet4("jackcess-indexTestV2003.mdb").string(), readOnly());
    const jet::TableDef& t = db->table("Table1");
    const jet::IndexDef* pk = nullptr;
    for (const auto& x : t.indexes) {
        if (x.primary)
            pk = &x;
    }
    ASSERT_NE(pk, nullptr);
    EXPECT_EQ(pk->name, "PrimaryKey");
    EXPECT_TRUE(pk->unique);
    ASSERT_EQ(pk->columns.size(), 1u);
    // An index names its columns by column number, which need not be their position in `columns`;
    // hence the step from position to number.
    EXPECT_EQ(pk->columns[0].columnNumber, t.columns[*t.findColumn("id")].number);
    EXPECT_TRUE(pk->columns[0].ascending);
    EXPECT_NE(pk->firstPage, 0u);
    EXPECT_TRUE(pk->encodable);
    int foreign = 0;
    for (const auto& x : t.indexes)
        foreign += x.foreignKey;
    EXPECT_EQ(foreign, 2);
}

TEST(ReaderTables, OtherSortOrdersAreNotEncodable)
{
    ZELK_REQUIRE_SHARED();
    // mvocpbbs-data indexes text columns in sort order 2052 (Chinese, PRC).
    auto db = jet::Database::open(jet4("mvocpbbs-data.mdb").string(), readOnly());
    int other = 0;
    for (const auto& name : db->tableNames()) {
        const jet::TableDef& t = db->table(name);
        for (const auto& x : t.indexes) {
            bool otherOrder = false;
            for (const auto& ic : x.columns) {
                for (const auto& c : t.columns) {
                    // One text column in an order other than 1033 is enough to make the whole
                    // index not encodable, even if its other columns are numbers. Columns of other
                    // types don't count, so the check below also catches an index refused without
                    // cause.
                    if (c.number == ic.columnNumber && c.type == jet::ColumnType::Text && c.sortOrder != 1033)
                        otherOrder = true;
                }
            }
            EXPECT_EQ(x.encodable, !otherOrder) << name << "." << x.name;
            other += otherOrder;
        }
    }
    // Without this the test would pass on a file that has no such index at all.
    EXPECT_GT(other, 0);
}

TEST(ReaderRows, RowIdsReadBackTheSameRowsIncludingMovedOnes)
{
    ZELK_REQUIRE_SHARED();
    for (const char* file : {"jackcess-overflowTestV2000.mdb", "jackcess-testV2000.mdb", "statdata-Northwind.mdb"}) {
        SCOPED_TRACE(file);
        auto db = jet::Database::open(jet4(file).string(), readOnly());
        for (const auto& name : db->tableNames()) {
            size_t n = 0;
            db->scan(name, [&](jet::RowId id, const jet::Row& row) {
                EXPECT_EQ(db->readRow(name, id), row) << name << " page " << id.page << " slot " << id.slot;
                ++n;
                return true;
            });
            // A moved row reported both at its old slot and at its new place would make `n` too
            // large, and a skipped one too small.
            EXPECT_EQ(n, db->table(name).rowCount) << name;
        }
    }
}

TEST(ReaderRows, MovedRowsAreKnownByTheirOriginalSlot)
{
    ZELK_REQUIRE_SHARED();
    // overflowTestV2000 holds rows that grew and moved to another page; the
    // slot they left holds a pointer, and that slot is the row's RowId.
    auto db = jet::Database::open(jet4("jackcess-overflowTestV2000.mdb").string(), readOnly());
    const jet::Pager& pager = *jet::implOf(*db).pager;
    size_t moved = 0;
    for (const auto& name : db->tableNames()) {
        db->scan(name, [&](jet::RowId id, const jet::Row&) {
            const auto page = pager.read(id.page);
            // The slot entries start at byte 14 of the page, two little-endian bytes each: slot 3
            // is at bytes 20 and 21.
            const uint16_t entry = static_cast<uint16_t>((*page)[14 + 2 * id.slot] | ((*page)[15 + 2 * id.slot] << 8));
            // kRowFlagsDeleted serves as the mask for the flag bits. The scan must not hand out
            // the slot a row moved to, just the one it left.
            EXPECT_NE(entry & jet::format::kRowFlagsDeleted, jet::format::kRowFlagMovedHere);
            moved += (entry & jet::format::kRowFlagsDeleted) == jet::format::kRowFlagPointer;
            return true;
        });
    }
    EXPECT_GT(moved, 0u);
}

TEST(ReaderRows, BadRowIdsAreRefused)
{
    ZELK_REQUIRE_SHARED();
    auto db = jet::Database::open(jet4("jackcess-testV2000.mdb").string(), readOnly());
    jet::RowId first{};
    db->scan("Table1", [&](jet::RowId id, const jet::Row&) {
        first = id;
        return false;
    });
    // Three ways to miss: a slot the page doesn't have, the header page, and a page far past the
    // end of the file.
    EXPECT_THROW(db->readRow("Table1", jet::RowId{first.page, 999}), jet::Error);
    EXPECT_THROW(db->readRow("Table1", jet::RowId{0, 0}), jet::Error);
    EXPECT_THROW(db->readRow("Table1", jet::RowId{100000000, 0}), jet::Error);
}

TEST(ReaderPager, CacheStaysWithinItsBoundAndHandlesOutliveEviction)
{
    ZELK_REQUIRE_SHARED();
    jet::Pager pager(jet4("jackcess-testV2000.mdb").string(), true, 3, jet::format::kJet4PageSize);
    ASSERT_GT(pager.pageCount(), 10u);
    const jet::PageRef first = pager.read(1);
    const std::vector<uint8_t> copy = *first;
    // Nine pages pass through room for three, so at least six are evicted. `first` must keep its
    // bytes whether or not page 1 is among them.
    for (uint32_t p = 1; p < 10; ++p) {
        pager.read(p);
        EXPECT_LE(pager.cachedPages(), 3u);
    }
    EXPECT_EQ(*first, copy);
    EXPECT_EQ(*pager.read(1), copy);
    // Pages count from 0, so pageCount() is the first number that is out of range.
    EXPECT_THROW(pager.read(pager.pageCount()), jet::CorruptError);
    // `first` is still held here; a live handle doesn't count as a cached page.
    pager.dropAllCached();
    EXPECT_EQ(pager.cachedPages(), 0u);
}

TEST(ReaderPager, ReadOnlyFileFallsBackToReadOnly)
{
    ZELK_REQUIRE_SHARED();
    // The shared corpus is read-only: asking for read-write falls back.
    if (::access(jet4("jackcess-empty.mdb").c_str(), W_OK) == 0)
        GTEST_SKIP() << "corpus is writable here";
    // The default options ask for read-write, so readOnly() below reports what the open settled
    // on, not what was requested.
    jet::OpenOptions o;
    auto db = jet::Database::open(jet4("jackcess-empty.mdb").string(), o);
    EXPECT_TRUE(db->readOnly());
}
