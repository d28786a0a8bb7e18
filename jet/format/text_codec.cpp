// Decoding of stored Jet 4 text (see text_codec.h).
//
// The bulk steps look at eight bytes at a time: in the compressed form's
// one-byte runs, a word whose bytes are all 0x01..0x7F is eight ASCII
// characters; in UCS-2, a word whose four units are all below 0x80 is four.
// Before a bulk copy the sink is finished: an ASCII character after a high
// surrogate makes that surrogate U+FFFD either way. UCS-2 runs are narrowed
// straight into the output, which grows 256 characters at a time at most.
#include "jet/format/text_codec.h"
#include "jet/base/coding.h"

#include "jet/format/format.h"
#include "jet/base/text.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace jet {

namespace {

constexpr uint64_t kEveryByte01 = 0x0101010101010101ull;
constexpr uint64_t kEveryByteHighBit = 0x8080808080808080ull;
// In four little-endian UCS-2 units: every bit that makes a unit 0x80 or more.
constexpr uint64_t kUnitsAboveAscii = 0xFF80FF80FF80FF80ull;
constexpr size_t kWord = sizeof(uint64_t);
constexpr size_t kUnitsPerWord = kWord / 2;
constexpr uint8_t kAsciiLimit = 0x80;
constexpr size_t kAsciiChunk = 256;

// Eight bytes as a little-endian word: byte k in bits 8k..8k+7.
uint64_t loadWord(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, kWord);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

// Four UCS-2 units below 0x80, as loaded by loadWord, to their four
// characters: the low byte of each unit, packed.
uint32_t packAsciiUnits(uint64_t w)
{
    w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
    w = (w | (w >> 16)) & 0x00000000FFFFFFFFull;
    return static_cast<uint32_t>(w);
}

void storeChars(char* to, uint32_t packed)
{
    if constexpr (std::endian::native == std::endian::big)
        packed = __builtin_bswap32(packed);
    std::memcpy(to, &packed, sizeof packed);
}

bool isCompressed(const uint8_t* data, size_t size)
{
    return size > 2 && data[0] == format::kCompressedTextMark0 && data[1] == format::kCompressedTextMark1;
}

// Length of the run of bytes 0x01..0x7F at data[0..size).
size_t asciiByteRun(const uint8_t* data, size_t size)
{
    size_t n = 0;
    while (size - n >= kWord) {
        const uint64_t w = loadWord(data + n);
        const bool hasZero = ((w - kEveryByte01) & ~w & kEveryByteHighBit) != 0;
        if (hasZero || (w & kEveryByteHighBit) != 0)
            break;
        n += kWord;
    }
    while (n < size && data[n] != 0 && data[n] < kAsciiLimit)
        ++n;
    return n;
}

// Copies the run of UCS-2 units below 0x80 at the start of data[0 .. 2 *
// units) to out as characters; gives the run's length. out grows by at most
// kAsciiChunk characters more than the run, so that text of runs and
// other characters mixed costs no more than its length.
size_t appendAsciiUnits(const uint8_t* data, size_t units, std::string& out)
{
    size_t copied = 0;
    while (copied < units) {
        const size_t chunk = std::min(units - copied, kAsciiChunk);
        const size_t at = out.size();
        out.resize(at + chunk);
        char* to = out.data() + at;
        const uint8_t* from = data + 2 * copied;
        size_t n = 0;
        for (; chunk - n >= kUnitsPerWord; n += kUnitsPerWord) {
            const uint64_t w = loadWord(from + 2 * n);
            if ((w & kUnitsAboveAscii) != 0)
                break;
            storeChars(to + n, packAsciiUnits(w));
        }
        for (; n < chunk && from[2 * n + 1] == 0 && from[2 * n] < kAsciiLimit; ++n)
            to[n] = static_cast<char>(from[2 * n]);
        copied += n;
        if (n < chunk) {
            out.resize(at + n);
            break;
        }
    }
    return copied;
}

char16_t unitAt(const uint8_t* p) { return static_cast<char16_t>(le::get16(p)); }

} // namespace

void appendJetText(const uint8_t* data, size_t size, std::string& out)
{
    Utf16ToUtf8Sink sink(out);
    if (!isCompressed(data, size)) {
        const size_t units = size / 2;
        size_t i = 0;
        while (i < units) {
            const char16_t unit = unitAt(data + 2 * i);
            // A bulk copy pays off from a word of ASCII units on; a shorter
            // run (accented text) goes unit by unit.
            if (unit < kAsciiLimit && units - i >= kUnitsPerWord
                && (loadWord(data + 2 * i) & kUnitsAboveAscii) == 0) {
                sink.finish();
                i += appendAsciiUnits(data + 2 * i, units - i, out);
                continue;
            }
            sink.put(unit);
            ++i;
        }
        sink.finish();
        return;
    }
    out.reserve(out.size() + size);
    bool oneByte = true;
    size_t i = 2;
    while (i < size) {
        if (data[i] == 0) {
            oneByte = !oneByte;
            ++i;
        } else if (oneByte) {
            const size_t run = asciiByteRun(data + i, size - i);
            if (run > 0) {
                sink.finish();
                out.append(reinterpret_cast<const char*>(data + i), run);
                i += run;
            } else {
                sink.put(data[i]);
                ++i;
            }
        } else if (size - i >= 2) {
            sink.put(unitAt(data + i));
            i += 2;
        } else {
            break;
        }
    }
    sink.finish();
}

void appendJetTextByUnit(const uint8_t* data, size_t size, std::string& out)
{
    Utf16ToUtf8Sink sink(out);
    if (!isCompressed(data, size)) {
        for (size_t i = 0; i + 1 < size; i += 2)
            sink.put(unitAt(data + i));
        sink.finish();
        return;
    }
    bool oneByte = true;
    size_t i = 2;
    while (i < size) {
        if (data[i] == 0) {
            oneByte = !oneByte;
            ++i;
        } else if (oneByte) {
            sink.put(data[i]);
            ++i;
        } else if (size - i >= 2) {
            sink.put(unitAt(data + i));
            i += 2;
        } else {
            break;
        }
    }
    sink.finish();
}

} // namespace jet
