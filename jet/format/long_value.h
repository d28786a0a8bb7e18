// Long values (memo and OLE columns): the one home of their layout, read
// here and written by table/long_value_writer through the same field
// encoding.
//
// The row holds a 12-byte field (checked):
//   0  uint24 length of the value
//   3  uint8  kind: 0x80 inline (the value follows the field), 0x40 on one
//             other page (the row the pointer names is the value), 0x00
//             chained (each row starts with a uint32 pointer to the next
//             row, 0 at the end, then a piece of the value)
//   4  uint32 row pointer (slot in the low byte, page above)
//   8  uint32 unused (assumed: 0 in every field of the corpus)
// The rows outside the row lie on long-value pages: data pages whose owner
// field holds the ASCII letters "LVAL" (checked).
// Reads stop at the stated length, and the stated length is bounded by what
// the file's pages can hold: a longer claim, a chain that loops or breaks off
// before the length, or a single-page row shorter than it, is a CorruptError
// naming the page.
#pragma once

#include "jet/base/coding.h"
#include "jet/storage/pager.h"

#include <cstdint>
#include <vector>

namespace jet {

namespace format {
inline constexpr size_t kLongValueHeaderSize = 12;
inline constexpr size_t kLongValueKindOffset = 3;
inline constexpr size_t kLongValuePointerOffset = 4;
inline constexpr uint8_t kLongValueInline = 0x80;
inline constexpr uint8_t kLongValueSinglePage = 0x40;
inline constexpr uint8_t kLongValueChained = 0x00;
inline constexpr size_t kLongValueChainLinkSize = 4;
inline constexpr uint32_t kLongValuePageOwner = 0x4C41564C; // "LVAL"
} // namespace format

struct LongValueRef {
    uint32_t length = 0;
    uint8_t kind = 0;
    uint32_t pointer = 0;
};

//! The most bytes of values the file's pages could hold, every page taken as
//! a data page: no value, nor all values of a table together, can be longer
//! in a sound file.
uint64_t longValueCapacity(const Pager& pager);

//! The header of a long-value field; CorruptError when shorter than 12 bytes.
LongValueRef parseLongValueField(const ByteReader& field);

//! The 12-byte field naming a value of `length` bytes of `kind` at
//! `pointer` (0 for an inline value, whose bytes the caller appends).
std::vector<uint8_t> encodeLongValueField(uint32_t length, uint8_t kind, uint32_t pointer);

//! True when a page image is a long-value page (a data page owned by "LVAL").
bool isLongValuePage(const uint8_t* page, size_t size);

//! Appends the whole value the field names to out.
void readLongValue(const Pager& pager, const ByteReader& field, std::vector<uint8_t>& out);

//! Rows (page, slot) the value occupies outside the row itself, in chain order.
std::vector<std::pair<uint32_t, uint16_t>> longValueRows(const Pager& pager, const ByteReader& field);

} // namespace jet
