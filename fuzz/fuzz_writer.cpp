// libFuzzer target on the write paths: the input bytes are a database file.
// Opens them for writing and, on each of the first few user tables, inserts
// a row with a value in every column (long values of each size class among
// them), changes the first row it reads and deletes the second. Any
// jet::Error is a fine outcome, as is every write being refused; a crash, a
// sanitizer report, a hang or unbounded memory is a bug.
//
// The file lives in a directory of its own under the temporary directory,
// since a write needs its journal beside the database.
#include "jet/database.h"
#include "jet/errors.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr size_t kTablesWritten = 3;

const fs::path& workFile()
{
    static const fs::path file = [] {
        const fs::path dir = fs::temp_directory_path() / ("zelk_fuzz_writer_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        return dir / "fuzz.mdb";
    }();
    return file;
}

// A value the column can take (or one it must refuse cleanly), varied by `n`.
jet::Value valueFor(const jet::ColumnDef& column, int n)
{
    using T = jet::ColumnType;
    switch (column.type) {
    case T::Boolean: return n % 2 == 0;
    case T::Byte: return int64_t(n * 37 % 256);
    case T::Integer: return int64_t(n * 1009 - 30000);
    case T::Long: return int64_t(n) * 1'000'003;
    case T::Money: return jet::Currency{int64_t(n) * 12345};
    case T::Single: return float(n) / 3.0f;
    case T::Double: return double(n) * 1.5e10;
    case T::DateTime: return jet::DateTime{36526.25 + n};
    case T::Binary: return jet::Bytes(size_t(n % 300), uint8_t(n));
    case T::Text: return std::string(size_t(n % 70), char('a' + n % 26)) + "\xc3\xa4";
    case T::Memo: {
        static const size_t sizes[] = {0, 40, 3000, 9000};
        return std::string(sizes[size_t(n) % 4], char('A' + n % 26));
    }
    case T::Ole: {
        static const size_t sizes[] = {10, 2000, 5000, 12000};
        return jet::Bytes(sizes[size_t(n) % 4], uint8_t(n));
    }
    case T::Guid: {
        jet::Guid g;
        g.bytes.fill(uint8_t(n));
        return g;
    }
    case T::Numeric: return jet::Decimal{n % 2 == 1, jet::UInt128(n) * 1000};
    }
    return jet::Null{};
}

std::vector<jet::ColumnValue> rowFor(const jet::TableDef& def, int n)
{
    std::vector<jet::ColumnValue> values;
    for (size_t i = 0; i < def.columns.size(); ++i)
        if (!def.columns[i].autoNumber)
            values.emplace_back(i, valueFor(def.columns[i], n + int(i)));
    return values;
}

void writeTable(jet::Database& db, const std::string& name, int n)
{
    const jet::TableDef def = db.table(name);
    try {
        db.insertRow(name, rowFor(def, n));
    } catch (const jet::Error&) {
    }
    std::vector<jet::RowId> ids;
    try {
        db.scan(name, [&](jet::RowId id, const jet::Row&) {
            ids.push_back(id);
            return ids.size() < 2;
        });
    } catch (const jet::Error&) {
    }
    if (!ids.empty()) {
        try {
            db.updateRow(name, ids[0], rowFor(def, n + 7));
        } catch (const jet::Error&) {
        }
    }
    if (ids.size() > 1) {
        try {
            db.deleteRow(name, ids[1]);
        } catch (const jet::Error&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path& file = workFile();
    std::error_code ignored;
    fs::remove(fs::path(file.string() + "-journal"), ignored);
    {
        FILE* out = std::fopen(file.c_str(), "wb");
        if (!out)
            return 0;
        const bool written = std::fwrite(data, 1, size, out) == size;
        if (std::fclose(out) != 0 || !written)
            return 0;
    }
    try {
        jet::OpenOptions options;
        options.cachePages = 8;
        auto db = jet::Database::open(file.string(), options);
        const std::vector<std::string> tables = db->tableNames();
        for (size_t t = 0; t < tables.size() && t < kTablesWritten; ++t)
            writeTable(*db, tables[t], int(size % 97) + int(t));
    } catch (const jet::Error&) {
    }
    return 0;
}
