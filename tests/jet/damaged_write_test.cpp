// Writes to damaged copies of corpus files: cut short (at a page boundary
// and inside a page) and with a table's usage map or an index root pointed
// past the end of the file or at another page. Every write is refused with
// a CorruptError, the file byte for byte as it was, or taken, and then
// `jet check` finds nothing it did not find before the writes: a damaged
// file never takes a write that cross-links its data.
#include "write_support.h"

#include "jet/errors.h"
#include "jet/format/format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace {

constexpr size_t kPage = jet::format::kJet4PageSize;
constexpr size_t kOwnedMapOffset = 55; // of a table definition (format/table_def.h)

using Bytes = std::vector<uint8_t>;
using zelktest::fileBytes;
using writetest::jetCheck;
namespace fs = std::filesystem;

uint32_t get32(const Bytes& b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = uint8_t(v >> (8 * i));
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What a damage is done to: the file, and the first user table with an
// index (its definition page and its first index's root page).
struct Target {
    uint32_t definitionPage = 0;
    uint32_t indexRoot = 0;
    std::string table;
    size_t textColumn = 0;
};

std::optional<Target> targetOf(const std::string& file)
{
    auto db = jet::Database::open(file, {.readOnly = true});
    for (const std::string& name : db->tableNames()) {
        const jet::TableDef& t = db->table(name);
        if (t.indexes.empty())
            continue;
        for (size_t c = 0; c < t.columns.size(); ++c)
            if (t.columns[c].type == jet::ColumnType::Text)
                return Target{t.definitionPage, t.indexes[0].firstPage, name, c};
    }
    return std::nullopt;
}

// The inline owned-pages map of the table: where its first page number lies.
std::optional<size_t> ownedMapFirstPage(const Bytes& file, const Target& target)
{
    const uint32_t pointer = get32(file, size_t(target.definitionPage) * kPage + kOwnedMapOffset);
    const size_t page = pointer >> 8, slot = pointer & 0xFF;
    if ((page + 1) * kPage > file.size())
        return std::nullopt;
    const size_t entry = page * kPage + 14 + 2 * slot;
    const size_t row = page * kPage + ((file.at(entry) | file.at(entry + 1) << 8) & 0x1FFF);
    if (file.at(row) != 0)
        return std::nullopt; // a map of bitmap pages
    return row + 1;
}

// Where the table definition holds the index root's page number.
std::optional<size_t> indexRootField(const Bytes& file, const Target& target)
{
    const size_t start = size_t(target.definitionPage) * kPage;
    for (size_t at = start + 63; at + 4 <= start + kPage; ++at)
        if (get32(file, at) == target.indexRoot)
            return at;
    return std::nullopt;
}

struct Damage {
    const char* name;
    // The damaged bytes, or nothing when the file has no such structure.
    std::function<std::optional<Bytes>(Bytes, const Target&)> apply;
};

const Damage kDamages[] = {
    {"cut at half its pages", [](Bytes b, const Target&) -> std::optional<Bytes> {
         b.resize(b.size() / kPage / 2 * kPage);
         return b;
     }},
    {"cut before its last page", [](Bytes b, const Target&) -> std::optional<Bytes> {
         b.resize(b.size() - kPage);
         return b;
     }},
    {"cut inside its last page", [](Bytes b, const Target&) -> std::optional<Bytes> {
         b.resize(b.size() - 100);
         return b;
     }},
    {"usage map past the end", [](Bytes b, const Target& t) -> std::optional<Bytes> {
         const auto at = ownedMapFirstPage(b, t);
         if (!at)
             return std::nullopt;
         put32(b, *at, uint32_t(b.size() / kPage + 3));
         return b;
     }},
    {"usage map over other pages", [](Bytes b, const Target& t) -> std::optional<Bytes> {
         const auto at = ownedMapFirstPage(b, t);
         if (!at)
             return std::nullopt;
         b.at(*at) ^= 0x10;
         return b;
     }},
    {"index root past the end", [](Bytes b, const Target& t) -> std::optional<Bytes> {
         const auto at = indexRootField(b, t);
         if (!at)
             return std::nullopt;
         b.at(*at + 2) ^= 0x40;
         return b;
     }},
    {"index root at another page", [](Bytes b, const Target& t) -> std::optional<Bytes> {
         const auto at = indexRootField(b, t);
         if (!at)
             return std::nullopt;
         put32(b, *at, t.definitionPage);
         return b;
     }},
};

const char* const kFiles[] = {"jackcess-testV2000.mdb", "jackcess-indexTestV2003.mdb", "statdata-Northwind.mdb",
                              "jackcess-bigIndexTestV2003.mdb"};

std::set<std::string> checkLines(const std::string& file)
{
    std::set<std::string> lines;
    std::istringstream in(jetCheck(file));
    // The count of pages a fault names changes with the file's size.
    const std::regex pages(R"(\(\d+ pages\))");
    for (std::string line; std::getline(in, line);)
        lines.insert(std::regex_replace(line, pages, "(N pages)"));
    return lines;
}

// Runs one write; false when it was refused (then nothing was written).
bool tryWrite(const std::string& file, const std::function<void(jet::Database&)>& write)
{
    const Bytes before = fileBytes(file);
    try {
        auto db = jet::Database::open(file);
        write(*db);
        return true;
    } catch (const jet::CorruptError&) {
    } catch (const jet::SchemaError&) {
    } catch (const jet::ConstraintError&) {
    }
    EXPECT_EQ(fileBytes(file), before) << "a refused write changed the file";
    return false;
}

TEST(DamagedWrites, AreRefusedOrLeaveNoNewFault)
{
    ZELK_REQUIRE_SHARED();
    if (!fs::exists(zelktest::binDir() / "jet"))
        GTEST_SKIP() << "no jet tool";
    const zelktest::TempDir dir;
    int refused = 0, taken = 0;
    for (const char* name : kFiles) {
        const Bytes pristine = fileBytes(zelktest::corpusDir() / "jet4" / name);
        const std::string file = (dir.path() / "damaged.mdb").string();
        writeFile(file, pristine);
        const std::optional<Target> target = targetOf(file);
        ASSERT_TRUE(target) << name;
        for (const Damage& damage : kDamages) {
            SCOPED_TRACE(std::string(name) + ", " + damage.name);
            const std::optional<Bytes> damaged = damage.apply(pristine, *target);
            if (!damaged)
                continue;
            writeFile(file, *damaged);
            const std::set<std::string> faultsBefore = checkLines(file);
            const std::function<void(jet::Database&)> writes[] = {
                [&](jet::Database& db) {
                    for (int i = 0; i < 40; ++i)
                        db.insertRow(target->table, {{target->textColumn, std::string("d") + std::to_string(i)}});
                },
                [&](jet::Database& db) {
                    db.execute("CREATE TABLE ZZ_NEW (A LONG, B TEXT(200))");
                    for (int i = 0; i < 60; ++i)
                        db.insertRow("ZZ_NEW", {{0, int32_t(i)}, {1, std::string(200, char('a' + i % 26))}});
                },
            };
            for (const auto& write : writes)
                (tryWrite(file, write) ? taken : refused)++;
            for (const std::string& line : checkLines(file)) {
                if (line != "ok") {
                    EXPECT_TRUE(faultsBefore.count(line)) << "a new fault after the writes: " << line;
                }
            }
        }
    }
    EXPECT_GT(refused, 0);
}

} // namespace
