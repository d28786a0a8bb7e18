// Lookup of one code unit's weights in the derived sort-order table: a binary
// search over runs of consecutive units, then the run's step added to its
// first unit's main bytes; the Latin units from a table of those lookups.
#include "jet/format/sort_order.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace jet {
namespace {

#include "jet/format/sort_order_data.inc"

struct Table {
    const uint8_t* pool;
    const SortRun* runsBegin;
    const SortRun* runsEnd;
};

Table tableFor(TextSortOrder order)
{
    if (order == TextSortOrder::General)
        return {kGeneralPool, std::begin(kGeneralRuns), std::end(kGeneralRuns)};
    return {kGeneralLegacyPool, std::begin(kGeneralLegacyRuns), std::end(kGeneralLegacyRuns)};
}

uint8_t copyPoolBytes(const uint8_t* pool, uint32_t at, uint8_t* out)
{
    if (at == kNoBytes)
        return 0;
    const uint8_t length = pool[at];
    std::copy(pool + at + 1, pool + at + 1 + length, out);
    return length;
}

// out (big-endian, length bytes) += amount
void addBigEndian(uint8_t* out, uint8_t length, uint64_t amount)
{
    for (int i = length - 1; i >= 0 && amount != 0; --i) {
        const uint64_t sum = out[i] + (amount & 0xFF);
        out[i] = static_cast<uint8_t>(sum);
        amount = (amount >> 8) + (sum >> 8);
    }
}

CharWeights lookUp(TextSortOrder order, char16_t unit)
{
    CharWeights w;
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        w.kind = CharWeights::Kind::Surrogate;
        return w;
    }
    const Table t = tableFor(order);
    auto run = std::upper_bound(t.runsBegin, t.runsEnd, unit,
                                [](char16_t u, const SortRun& r) { return u < r.first; });
    // Every non-surrogate unit is covered, and the first run starts at U+0000.
    --run;
    w.kind = static_cast<CharWeights::Kind>(run->kind);
    w.flag = run->flag;
    w.mainLength = copyPoolBytes(t.pool, run->mainAt, w.main);
    w.extraLength = copyPoolBytes(t.pool, run->extraAt, w.extra);
    const uint64_t index = static_cast<uint64_t>(unit - run->first);
    if (index != 0)
        addBigEndian(w.main, w.mainLength, index * run->step);
    return w;
}

// Latin-1 and Latin Extended-A and -B, the letters of most European texts,
// are looked up once per order.
constexpr char16_t kTabledUnits = 0x250;

} // namespace

CharWeights charWeights(TextSortOrder order, char16_t unit)
{
    if (unit < kTabledUnits) {
        static const auto tables = [] {
            std::array<std::array<CharWeights, kTabledUnits>, 2> t{};
            for (char16_t u = 0; u < kTabledUnits; ++u) {
                t[0][u] = lookUp(TextSortOrder::GeneralLegacy, u);
                t[1][u] = lookUp(TextSortOrder::General, u);
            }
            return t;
        }();
        return tables[order == TextSortOrder::General ? 1 : 0][unit];
    }
    return lookUp(order, unit);
}

} // namespace jet
