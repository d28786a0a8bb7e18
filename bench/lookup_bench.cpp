// Lookup benchmark: the cost of a copy-missing pass, one lookup per source
// row against the target's rows and an add for each key it lacks, for n, 2n
// and 4n source rows (n = 100,000). With hashed key indexes the time grows
// linearly: the ratios printed should stay near 2 and 4.
//
// Run: build/bin/bench_lookup_bench [n]
#include "data/lookup_index.h"
#include "data/table_cursor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    std::vector<data::CursorRecord> target;
    target.reserve(n + n / 2);
    for (size_t i = 0; i < n; i += 2)
        target.push_back(data::CursorRecord{{}, {keyText(i, "HB"), keyText(i + 1, "ZIP")}});
    data::LookupIndexes indexes;
    const auto start = std::chrono::steady_clock::now();
    size_t added = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::vector<std::string> key = {keyText(i, "hb"), keyText(i + 1, "zip")};
        if (!indexes.findText(keys, key, target)) {
            target.push_back(data::CursorRecord{{}, {key[0], key[1]}});
            indexes.recordAdded(target.size() - 1, target.back().values);
            ++added;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (added != n / 2)
        std::fprintf(stderr, "unexpected: %zu rows added of %zu\n", added, n);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t n = argc > 1 ? static_cast<size_t>(std::strtoull(argv[1], nullptr, 10)) : 100000;
    const double t1 = pass(n);
    const double t2 = pass(2 * n);
    const double t4 = pass(4 * n);
    std::printf("%10s %12s %8s\n", "rows", "seconds", "ratio");
    std::printf("%10zu %12.4f %8.2f\n", n, t1, 1.0);
    std::printf("%10zu %12.4f %8.2f\n", 2 * n, t2, t2 / t1);
    std::printf("%10zu %12.4f %8.2f\n", 4 * n, t4, t4 / t1);
    return 0;
}
