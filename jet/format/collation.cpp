// How a text value becomes its index key bytes (both sort orders use the same
// scheme, with their own weights). Checked against the keys Access wrote in
// the corpus files (tests/jet/index_key_corpus_test.cpp).
//
// Each code unit has a kind (sort_order.h). Walking the text:
//  - trailing blanks (U+0020) are dropped first: Access's keys never hold
//    them (Northwind, "Frankfurt a.M. ");
//  - main bytes of Simple, International and Flagged units go straight into
//    the key; each such unit advances the letter position by one, except the
//    sharp s, which stands for two letters ("ss") and advances it by two in
//    the keys of Northwind ("Plutzer Lebensmittelgroßmärkte AG", "Nuß-Nougat-
//    Creme"), by one in those of jackcess-testUnicodeCompV2003 (SharpS);
//    other expansions (Æ "ae", Þ "th") advance it by one in both;
//  - accent codes: a list with one byte per letter position so far, where
//    positions without an accent hold 0x02; an International or Flagged unit
//    with an accent code first fills the gap up to its position with 0x02,
//    then appends its code (advancing the list's own position count by its
//    letters); a Modifier adds its value to the last accent byte, or starts
//    the list with it when the list is empty (that lone byte is then not
//    counted when placing unprintable signs);
//  - Flagged units each add their flag (2 or 3) to a flag list;
//  - Unprintable units add to an unprintable list: a big-endian 16-bit
//    0x8000 | (7 + 4 * p), then 0x06, then their bytes, where p is the
//    position in the accent list the sign would take (the letters so far, or
//    when the accent list exists: its length plus the letters it has not
//    reached, less a leading lone modifier byte);
//  - Ignored units leave no trace.
// After the text: 0x01; then, trailing 0x00..0x02 bytes removed from the
// accent list, the list if anything is left; then, if there are flags or
// unprintable signs: 0x01 0x01, then the flags (trailing 3s dropped) packed
// three to a byte as 0x80 | f0<<4 | f1<<2 | f2, then FF 02 80 FF 80 (written
// even when every flag was dropped), then FF if unprintables follow; then
// for unprintables 0x01 and the list. A descending column appends 0x00,
// inverts every byte of the value, then appends 0x00; an ascending one
// appends 0x00.
#include "jet/format/collation.h"
#include "jet/base/coding.h"

#include "jet/errors.h"
#include "jet/base/text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace jet {

// The bytes of a text key around its weights (the layout above).
namespace format {
namespace {
constexpr uint8_t kKeyTextEnd = 0x01;               // after the main weights (and between later parts)
constexpr uint8_t kKeyValueEnd = 0x00;              // last byte of a text value
constexpr uint8_t kKeyNoAccent = 0x02;              // accent list: a letter without an accent
constexpr uint8_t kKeyUnprintableMark = 0x06;       // between a sign's position and its weights
constexpr unsigned kKeyUnprintableBase = 7;         // position p is written 0x8000 | (7 + 4 p)
constexpr unsigned kKeyUnprintableStride = 4;
constexpr unsigned kKeyUnprintableFlag = 0x8000;
constexpr uint8_t kKeyFlagsByteStart = 0x80;        // three 2-bit flags a byte after this
constexpr uint8_t kKeyFlagDropped = 0x03;           // trailing flags of this value are left out
constexpr uint8_t kKeyFlagsSuffix[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr uint8_t kKeyFlagsBeforeUnprintables = 0xFF;
} // namespace
} // namespace format

namespace {

namespace f = format;

constexpr char16_t kBlank = u' ';
constexpr char16_t kSharpS = u'\u00DF';

std::u16string_view withoutTrailingBlanks(std::u16string_view text)
{
    while (!text.empty() && text.back() == kBlank)
        text.remove_suffix(1);
    return text;
}

struct AccentList {
    std::vector<uint8_t>& bytes; // empty at the start
    size_t letters = 0;       // letter positions the list covers
    size_t loneModifier = 0;  // 1 when it began with a modifier byte
    bool started = false;
};

// The main bytes of the ASCII units that are Simple in a sort order, for the
// run of such units a text begins with (most texts are all of it): they go
// into the key one after the other, each one letter position, and start no
// accent, flag or unprintable list.
struct AsciiKeyBytes {
    static constexpr size_t kMaxLength = 4;
    bool simple = false;  // a Simple unit whose main bytes fit here
    uint8_t length = 0;
    uint8_t bytes[kMaxLength] = {};
};
using AsciiKeyTable = std::array<AsciiKeyBytes, 0x80>;

const AsciiKeyTable& asciiKeyTable(TextSortOrder order)
{
    static const auto tables = [] {
        std::array<AsciiKeyTable, 2> t{};
        const TextSortOrder orders[2] = {TextSortOrder::GeneralLegacy, TextSortOrder::General};
        for (size_t o = 0; o < 2; ++o) {
            for (char16_t c = 0; c < 0x80; ++c) {
                const CharWeights w = charWeights(orders[o], c);
                AsciiKeyBytes& k = t[o][c];
                k.simple = w.kind == CharWeights::Kind::Simple && w.mainLength <= AsciiKeyBytes::kMaxLength;
                if (k.simple) {
                    k.length = w.mainLength;
                    std::copy(w.main, w.main + w.mainLength, k.bytes);
                }
            }
        }
        return t;
    }();
    return tables[order == TextSortOrder::General ? 1 : 0];
}

// Appends the main bytes of the Simple ASCII units the text begins with and
// returns how many units that is.
size_t appendSimpleAsciiRun(std::u16string_view text, TextSortOrder order, std::vector<uint8_t>& out)
{
    const AsciiKeyTable& table = asciiKeyTable(order);
    size_t n = 0;
    while (n < text.size() && text[n] < 0x80 && table[text[n]].simple)
        ++n;
    if (n == 0)
        return 0;
    const size_t start = out.size();
    out.resize(start + n * AsciiKeyBytes::kMaxLength);
    uint8_t* p = out.data() + start;
    for (size_t i = 0; i < n; ++i) {
        const AsciiKeyBytes& k = table[text[i]];
        std::memcpy(p, k.bytes, AsciiKeyBytes::kMaxLength);
        p += k.length;
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return n;
}

void encode(std::u16string_view text, TextSortOrder order, bool surrogatesAsSigns, SharpS sharpS,
            std::vector<uint8_t>& out)
{
    text = withoutTrailingBlanks(text);
    // The lists' room is kept from text to text (no allocation a key);
    // nothing else uses it, and every key starts them empty.
    struct Lists {
        std::vector<uint8_t> accents, unprintables, flags;
    };
    // (The room a long text needed is let go at the next one.)
    constexpr size_t kKeptBytes = 4096;
    thread_local Lists lists;
    for (std::vector<uint8_t>* list : {&lists.accents, &lists.unprintables, &lists.flags}) {
        if (list->capacity() > kKeptBytes)
            std::vector<uint8_t>().swap(*list);
        list->clear();
    }
    AccentList accents{lists.accents};
    std::vector<uint8_t>& unprintables = lists.unprintables;
    std::vector<uint8_t>& flags = lists.flags;
    // A run of Simple units leaves only its main bytes and its letters.
    const size_t simpleRun = appendSimpleAsciiRun(text, order, out);
    size_t letters = simpleRun;

    for (char16_t unit : text.substr(simpleRun)) {
        CharWeights w = charWeights(order, unit);
        if (w.kind == CharWeights::Kind::Surrogate) {
            if (!surrogatesAsSigns)
                throw UnsupportedError("a text with characters beyond U+FFFF cannot be put in an index key");
            w.kind = CharWeights::Kind::Unprintable;
            w.mainLength = 2;
            be::put16(w.main, unit);
        }
        using Kind = CharWeights::Kind;
        const size_t position = letters;
        const bool inlineBytes = w.kind == Kind::Simple || w.kind == Kind::International
                                 || w.kind == Kind::Flagged;
        if (inlineBytes) {
            out.insert(out.end(), w.main, w.main + w.mainLength);
            letters += (unit == kSharpS && sharpS == SharpS::Standard) ? 2 : 1;
        }
        if (w.kind == Kind::Simple || w.kind == Kind::Ignored)
            continue;

        const bool hasAccent = (w.kind == Kind::International || w.kind == Kind::Flagged)
                               && w.extraLength > 0;
        if (hasAccent || (w.kind == Kind::Modifier && w.main[0] != 0)) {
            accents.started = true;
            if (accents.letters < position) {
                accents.bytes.insert(accents.bytes.end(), position - accents.letters, f::kKeyNoAccent);
                accents.letters = position;
            }
            if (hasAccent) {
                accents.bytes.insert(accents.bytes.end(), w.extra, w.extra + w.extraLength);
                accents.letters += 1;
            } else if (!accents.bytes.empty()) {
                accents.bytes.back() = static_cast<uint8_t>(accents.bytes.back() + w.main[0]);
            } else {
                accents.bytes.push_back(w.main[0]);
                accents.loneModifier = 1;
            }
        }
        if (w.kind == Kind::Unprintable) {
            size_t p = position;
            if (accents.started)
                p = accents.bytes.size() + (position - accents.letters) - accents.loneModifier;
            const unsigned mark = (f::kKeyUnprintableBase + f::kKeyUnprintableStride * static_cast<unsigned>(p))
                                  | f::kKeyUnprintableFlag;
            be::append16(unprintables, static_cast<uint16_t>(mark));
            unprintables.push_back(f::kKeyUnprintableMark);
            unprintables.insert(unprintables.end(), w.main, w.main + w.mainLength);
        }
        if (w.kind == Kind::Flagged)
            flags.push_back(w.flag);
    }

    out.push_back(f::kKeyTextEnd);
    while (!accents.bytes.empty() && accents.bytes.back() <= f::kKeyNoAccent)
        accents.bytes.pop_back();
    out.insert(out.end(), accents.bytes.begin(), accents.bytes.end());
    if (flags.empty() && unprintables.empty())
        return;
    out.push_back(f::kKeyTextEnd);
    out.push_back(f::kKeyTextEnd);
    if (!flags.empty()) {
        while (!flags.empty() && flags.back() == f::kKeyFlagDropped)
            flags.pop_back();
        for (size_t i = 0; i < flags.size(); i += 3) {
            uint8_t packed = f::kKeyFlagsByteStart;
            for (size_t j = 0; j < 3 && i + j < flags.size(); ++j)
                packed = static_cast<uint8_t>(packed | (flags[i + j] << ((2 - j) * 2)));
            out.push_back(packed);
        }
        out.insert(out.end(), std::begin(f::kKeyFlagsSuffix), std::end(f::kKeyFlagsSuffix));
        if (!unprintables.empty())
            out.push_back(f::kKeyFlagsBeforeUnprintables);
    }
    if (!unprintables.empty()) {
        out.push_back(f::kKeyTextEnd);
        out.insert(out.end(), unprintables.begin(), unprintables.end());
    }
}

} // namespace

std::string textCollationKey(std::string_view utf8)
{
    std::string_view text = utf8;
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // A text made only of Simple ASCII units: its key is their main bytes
    // and the end mark, as encode() writes it (no accent, flag or
    // unprintable list).
    const AsciiKeyTable& ascii = asciiKeyTable(TextSortOrder::GeneralLegacy);
    const bool allSimple = std::all_of(text.begin(), text.end(), [&](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x80 && ascii[c].simple;
    });
    if (allSimple) {
        std::string fast;
        fast.reserve(text.size() * 2 + 1);
        for (const char ch : text) {
            const AsciiKeyBytes& k = ascii[static_cast<unsigned char>(ch)];
            fast.append(reinterpret_cast<const char*>(k.bytes), k.length);
        }
        fast.push_back(static_cast<char>(f::kKeyTextEnd));
        return fast;
    }
    std::vector<uint8_t> key;
    encode(utf8ToUtf16(utf8), TextSortOrder::GeneralLegacy, true, SharpS::Standard, key);
    return std::string(key.begin(), key.end());
}

bool hasSharpS(std::u16string_view text)
{
    return text.find(kSharpS) != std::u16string_view::npos;
}

void appendTextIndexKey(std::u16string_view text, TextSortOrder order, bool ascending,
                        std::vector<uint8_t>& out, SharpS sharpS)
{
    if (text.size() > kMaxIndexedTextUnits)
        text = text.substr(0, kMaxIndexedTextUnits);
    const size_t start = out.size();
    encode(text, order, false, sharpS, out);
    if (!ascending) {
        out.push_back(f::kKeyValueEnd);
        for (size_t i = start; i < out.size(); ++i)
            out[i] = static_cast<uint8_t>(~out[i]);
    }
    out.push_back(f::kKeyValueEnd);
}

} // namespace jet
