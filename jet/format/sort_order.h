// The character weights of the two text sort orders Jet 4 files use for index
// keys: General Legacy (Access 2000-2007; sort order 1033, version 0) and
// General (Access 2010 on; 1033, version 1). The weights are derived data
// (sort_order_data.inc, written by scripts/gen_sort_order.py); this file
// only looks them up.
//
// Every UTF-16 code unit outside the surrogates has exactly one entry. What
// the kinds mean, and how they combine into a key, is documented in
// collation.cpp beside the code that builds keys.
#pragma once

#include <cstdint>

namespace jet {

enum class TextSortOrder { GeneralLegacy, General };

// The weights of one code unit.
struct CharWeights {
    enum class Kind : char {
        Simple = 'S',         // main bytes only
        International = 'I',  // main bytes and an accent code
        Unprintable = 'U',    // left out of the main key; listed at its end
        Modifier = 'P',       // adds to the previous accent code
        Flagged = 'Z',        // main bytes, accent code (maybe none) and a flag
        Ignored = 'X',        // no part in the key
        Surrogate = '?',      // half of a pair; no weights published
    };
    Kind kind = Kind::Ignored;
    uint8_t mainLength = 0;   // main bytes (inline, unprintable or the modifier)
    uint8_t extraLength = 0;  // accent code bytes
    uint8_t flag = 0;         // Flagged only: 2 or 3
    uint8_t main[16] = {};
    uint8_t extra[16] = {};
};

CharWeights charWeights(TextSortOrder order, char16_t unit);

// One run of the derived table (see scripts/gen_sort_order.py).
struct SortRun {
    uint16_t first;
    uint16_t count;
    char kind;
    uint32_t step;
    uint32_t mainAt;
    uint32_t extraAt;
    uint8_t flag;
};
inline constexpr uint32_t kNoBytes = 0xFFFFFFFFu;

} // namespace jet
