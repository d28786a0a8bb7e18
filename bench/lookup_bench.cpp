// Lookup benchmark: the cost of a copy-missing pass, one lookup per source
// row against the target's rows and an append for each key it lacks, for n,
// 2n and 4n source rows (n = 100,000). With hashed key indexes the time grows
// linearly: the ratios printed should stay near 2 and 4.
//
// Two measurements:
//  - lookup indexes alone, on rows in memory;
//  - the whole pass through two table cursors on real files: copies of the
//    delivered fixture database, whose STATI table is filled with n source
//    rows and n/2 target rows first (not timed), then the pass reads each
//    source row as text, looks it up in the target and appends and posts
//    the missing ones.
//
// Run: build/bin/bench_lookup_bench [n] [folder for the temporary files]
#include "data/connection.h"
#include "data/lookup_index.h"
#include "data/row_store.h"
#include "data/table_cursor.h"

#include "jet/database.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

data::FieldDef textField(const char* name, size_t column)
{
    jet::ColumnDef c;
    c.name = name;
    c.type = jet::ColumnType::Text;
    c.size = 100;
    return data::fieldDefFor(c, column);
}

std::string keyText(size_t i, const char* prefix)
{
    return std::string(prefix) + std::to_string(i * 7919 % 1000003);
}

// One pass: the target holds every second key of the source, as upper-case
// text so that the letter-case-blind comparison is exercised; the pass adds
// each key the target lacks. Returns seconds.
double pass(size_t n)
{
    const std::vector<data::FieldDef> keys = {textField("pfx", 0), textField("zip_i", 1)};
    data::RowStore target;
    target.reset(keys.size());
    for (size_t i = 0; i < n; i += 2)
        target.append({}, {keyText(i, "HB"), keyText(i + 1, "ZIP")});
    data::LookupIndexes indexes;
    const auto start = std::chrono::steady_clock::now();
    size_t added = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::vector<std::string> key = {keyText(i, "hb"), keyText(i + 1, "zip")};
        if (!indexes.findText(keys, key, target)) {
            const jet::Row row = {key[0], key[1]};
            target.append({}, row);
            indexes.recordAdded(target.size() - 1, row);
            ++added;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (added != n / 2)
        std::fprintf(stderr, "unexpected: %zu rows added of %zu\n", added, n);
    return seconds;
}

// The delivered fixture database beside the checkout (../shared).
std::filesystem::path fixtureDatabase()
{
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "fixtures"
        / "basic" / "newzelk.mdb";
}

constexpr size_t kCtry = 0, kRegnm = 3;  // STATI columns used as the key pair

// Fills STATI of a fresh copy with the rows i = first, first + step, ... < n.
void fillStati(const std::filesystem::path& file, size_t n, size_t step)
{
    std::filesystem::copy_file(fixtureDatabase(), file, std::filesystem::copy_options::overwrite_existing);
    auto db = jet::Database::open(file.string());
    for (size_t i = 0; i < n; i += step)
        db->insertRow("STATI", {{kCtry, keyText(i, "C")}, {kRegnm, keyText(i + 1, "R")}});
    db->sync();
}

double cursorPass(size_t n, const std::filesystem::path& folder)
{
    const auto sourceFile = folder / "bench-source.mdb";
    const auto targetFile = folder / "bench-target.mdb";
    fillStati(sourceFile, n, 1);
    fillStati(targetFile, n, 2);
    data::Connection ADOnew("ADOnew", data::windowConnectionString(sourceFile.string()));
    data::Connection ADOold("ADOold", data::windowConnectionString(targetFile.string()));
    data::TableCursor source("new", &ADOnew);
    data::TableCursor target("old", &ADOold);
    source.setTableName("stati");
    target.setTableName("stati");
    source.open();
    target.open();
    const size_t before = target.recordCount();
    const auto start = std::chrono::steady_clock::now();
    // The fields are taken by name once, as the update run's passes do.
    data::Field& sourceCtry = source.fieldByName("ctry");
    data::Field& sourceRegnm = source.fieldByName("regnm");
    data::Field& targetCtry = target.fieldByName("ctry");
    data::Field& targetRegnm = target.fieldByName("regnm");
    source.first();
    const size_t count = source.recordCount();
    for (size_t i = 0; i < count; ++i) {
        const std::string ctry = sourceCtry.asString();
        const std::string regnm = sourceRegnm.asString();
        if (!target.lookup("ctry;regnm", data::LookupKey(ctry, regnm))) {
            target.append();
            targetCtry.setAsString(ctry);
            targetRegnm.setAsString(regnm);
            target.post();
        }
        source.next();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t added = target.recordCount() - before;
    source.close();
    target.close();
    ADOnew.close();
    ADOold.close();
    std::filesystem::remove(sourceFile);
    std::filesystem::remove(targetFile);
    // The fixture's own STATI rows are in both files, so they are found.
    if (added != n / 2)
        std::fprintf(stderr, "unexpected: %zu rows appended for %zu source rows\n", added, n);
    return seconds;
}

void report(const char* title, double t1, double t2, double t4, size_t n)
{
    std::printf("%s\n%10s %12s %8s\n", title, "rows", "seconds", "ratio");
    std::printf("%10zu %12.4f %8.2f\n", n, t1, 1.0);
    std::printf("%10zu %12.4f %8.2f\n", 2 * n, t2, t2 / t1);
    std::printf("%10zu %12.4f %8.2f\n", 4 * n, t4, t4 / t1);
}

} // namespace

int main(int argc, char** argv)
{
    const size_t n = argc > 1 ? static_cast<size_t>(std::strtoull(argv[1], nullptr, 10)) : 100000;
    const std::filesystem::path folder = argc > 2 ? std::filesystem::path(argv[2])
                                                  : std::filesystem::temp_directory_path();
    report("lookup indexes, rows in memory", pass(n), pass(2 * n), pass(4 * n), n);
    if (!std::filesystem::exists(fixtureDatabase())) {
        std::printf("cursor pass skipped: %s not found\n", fixtureDatabase().c_str());
        return 0;
    }
    try {
        report("copy-missing pass through table cursors on files", cursorPass(n, folder),
               cursorPass(2 * n, folder), cursorPass(4 * n, folder), n);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cursor pass failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
