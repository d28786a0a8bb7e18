// Makes a large table for the read benchmark: copies a database and appends
// generated rows to one of its tables through the engine.
//   bench_make_big_table SOURCE.mdb TARGET.mdb TABLE ROWS
// Values are generated from the row number for every column type the table
// has (text, numbers, dates, currency, yes/no, memo), so dumps have work to do.
#include "jet/database.h"
#include "jet/errors.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

jet::Value valueFor(const jet::ColumnDef& c, int64_t n)
{
    switch (c.type) {
    case jet::ColumnType::Boolean: return n % 3 == 0;
    case jet::ColumnType::Byte: return int64_t(n % 256);
    case jet::ColumnType::Integer: return int64_t(n % 30000);
    case jet::ColumnType::Long: return int64_t(n * 7);
    case jet::ColumnType::Money: return jet::Currency{n * 12345};
    case jet::ColumnType::Single: return float(n) / 8.0f;
    case jet::ColumnType::Double: return double(n) / 3.0;
    case jet::ColumnType::DateTime: return jet::DateTime{36526.0 + double(n % 10000) + 0.25};
    case jet::ColumnType::Text: {
        std::string s = "row " + std::to_string(n) + " text value";
        const size_t chars = c.size / 2;
        if (s.size() > chars)
            s.resize(chars);
        return s;
    }
    case jet::ColumnType::Memo: return "memo of row " + std::to_string(n) + std::string(size_t(n % 50), 'm');
    default: return jet::Null{};
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_make_big_table SOURCE.mdb TARGET.mdb TABLE ROWS\n");
        return 2;
    }
    try {
        std::filesystem::copy_file(argv[1], argv[2], std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(argv[2], std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        auto db = jet::Database::open(argv[2]);
        const std::string table = argv[3];
        const jet::TableDef& def = db->table(table);
        const int64_t rows = std::stoll(argv[4]);
        for (int64_t n = 0; n < rows; ++n) {
            std::vector<jet::ColumnValue> values;
            for (size_t i = 0; i < def.columns.size(); ++i) {
                if (!def.columns[i].autoNumber)
                    values.emplace_back(i, valueFor(def.columns[i], n));
            }
            db->insertRow(table, values);
        }
        db->sync();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_make_big_table: %s\n", e.what());
        return 1;
    }
    return 0;
}
