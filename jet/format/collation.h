// Text keys in Jet's text sort orders: the bytes an index stores for a text
// value, and the equality of texts that follows from them.
//
// Invariants:
//  - Two texts are equal under Jet's text equality exactly when their
//    textCollationKey()s are equal: letter case and trailing blanks are
//    ignored ("Bayern" and "BAYERN " are one key, as Access's unique indexes
//    treat them), accents, signs and their positions are not.
//  - Keys compare as unsigned bytes in the order Access sorts the texts.
#pragma once

#include "jet/format/sort_order.h"
#include "jet/text_collation.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jet {


//! How many letter positions the sharp s takes in the accent part of a key.
//! Access files disagree: Northwind's keys count two ("ss"), the keys of a
//! file written by Access 2003 count one (the weights as published). Keys we
//! write use Standard; the check and entry removal accept either.
enum class SharpS { Standard, OnePosition };

//! Appends the key bytes of a non-null text value as an index column holds
//! them after its entry flag: main weights, end marker, accent codes, flags
//! and unprintable signs, and for a descending column all of it inverted.
//! Trailing blanks are not part of a key; the text is cut to
//! kMaxIndexedTextUnits code units first. Throws UnsupportedError for a text
//! with a surrogate pair (no weights published).
void appendTextIndexKey(std::u16string_view text, TextSortOrder order, bool ascending,
                        std::vector<uint8_t>& out, SharpS sharpS = SharpS::Standard);

//! True when the text holds a sharp s, so that its two key variants differ.
bool hasSharpS(std::u16string_view text);

//! Index keys hold at most this many UTF-16 units of a text or memo value.
inline constexpr size_t kMaxIndexedTextUnits = 255;

} // namespace jet
