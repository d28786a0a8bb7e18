// Hash indexes for lookups (see lookup_index.h).
#include "data/lookup_index.h"

#include "data/row_store.h"
#include "data/scalar_text.h"
#include "data/text_key.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace data {

namespace {

// Each part of a composite key is led by its length, so no two different
// lists of parts make the same key.
void appendPart(std::string& key, std::string_view part)
{
    // The length goes in low byte first, whatever the machine's own order. The parts "ab", "c"
    // make 2, ab, 1, c and the parts "a", "bc" make 1, a, 2, bc, where plain joining would give
    // "abc" for both.
    const uint32_t n = static_cast<uint32_t>(part.size());
    for (int shift = 0; shift < 32; shift += 8)
        key.push_back(static_cast<char>((n >> shift) & 0xFF));
    key += part;
}

// An integer key: the number's eight bytes.
void integerKey(std::string& key, int64_t n)
{
    // assign drops what the buffer held, so a kept buffer can be passed again. The bytes lie in
    // the machine's order, which is enough for equality but says nothing of which number is
    // larger.
    key.assign(reinterpret_cast<const char*>(&n), sizeof n);
}

uint64_t hashOf(std::string_view key)
{
    return std::hash<std::string_view>{}(key);
}

constexpr size_t kFirstSlotCount = 16;
constexpr unsigned kHashShift = 32;
// The low half of a slot is the entry's number plus one, so a used slot is not 0 even when its
// hash half is. Entry 0 under the hash half 0xAB is stored as 0xAB00000001.
constexpr uint64_t kEntryMask = 0xFFFFFFFFu;

} // namespace

bool comparesAsNumber(const FieldDef& field)
{
    switch (field.kind) {
    case FieldKind::Smallint:
    case FieldKind::Integer:
    case FieldKind::AutoInc:
    case FieldKind::Word:
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::Bcd: return true;
    default: return false;
    }
}

// Nothing is rounded: a fraction, an infinity, a NaN or a number outside int64 gives none, and
// buildKey then leaves the row out of an integer index.
std::optional<int64_t> wholeNumberOf(const jet::Value& value, const FieldDef& field)
{
    if (const auto* n = std::get_if<int64_t>(&value))
        return *n;
    auto fromDouble = [](double x) -> std::optional<int64_t> {
        // 2^63 as a double: the first value beyond int64.
        constexpr double kLimit = 9223372036854775808.0;
        // The range has to be checked before the cast, which is undefined for a double outside
        // int64. -2^63 itself fits and passes; +2^63 does not.
        if (!std::isfinite(x) || x != std::trunc(x) || x >= kLimit || x < -kLimit)
            return std::nullopt;
        return static_cast<int64_t>(x);
    };
    if (const auto* d = std::get_if<double>(&value))
        return fromDouble(*d);
    if (const auto* f = std::get_if<float>(&value))
        return fromDouble(*f);
    if (const auto* c = std::get_if<jet::Currency>(&value)) {
        const auto unit = static_cast<int64_t>(powerOfTen(kCurrencyScale));
        // With four decimals the unit is 10000: a scaled 120000 is 12, while 125000 is 12.5 and
        // gives none.
        if (c->scaled % unit != 0)
            return std::nullopt;
        return c->scaled / unit;
    }
    if (const auto* d = std::get_if<jet::Decimal>(&value)) {
        // The magnitude counts units of the column's scale, so the field must be the value's own
        // column. At scale 2 a magnitude of 700 is 7, and 705 gives none.
        const Uint128 unit = powerOfTen(field.scale);
        if (d->magnitude % unit != 0)
            return std::nullopt;
        const Uint128 whole = d->magnitude / unit;
        // The magnitude has no sign; holding it to int64's maximum first keeps both the cast and
        // the negation from overflowing.
        if (whole > static_cast<Uint128>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return d->negative ? -static_cast<int64_t>(whole) : static_cast<int64_t>(whole);
    }
    return std::nullopt;
}

// ---- One index's table ------------------------------------------------------------

size_t LookupIndexes::Index::probe(std::string_view key, uint64_t hash) const
{
    // The mask stands for a remainder because the slot count is a power of two. The slots must not
    // be empty here, or size() - 1 wraps round; find and at see to that before they call.
    const size_t mask = slots.size() - 1;
    const uint64_t upper = hash >> kHashShift;
    // The walk ends only at a match or a free slot, and at leaves half the slots free, so it does
    // end. No key is ever taken out of the slots, so a free one proves that the key is not further
    // on.
    for (size_t i = upper & mask;; i = (i + 1) & mask) {
        const uint64_t slot = slots[i];
        if (slot == 0)
            return i;
        // Equal hash halves only make a match likely; the key's bytes decide.
        if ((slot >> kHashShift) == upper) {
            const Entry& e = entries[(slot & kEntryMask) - 1];
            if (std::string_view(keys).substr(e.keyOffset, e.keyLength) == key)
                return i;
        }
    }
}

LookupIndexes::Entry* LookupIndexes::Index::find(std::string_view key)
{
    if (slots.empty())
        return nullptr;
    const uint64_t slot = slots[probe(key, hashOf(key))];
    // The pointer leads into entries, so it holds only until at makes another entry.
    return slot == 0 ? nullptr : &entries[(slot & kEntryMask) - 1];
}

void LookupIndexes::Index::reserve(size_t keys)
{
    size_t count = kFirstSlotCount;
    // For 100 keys the count doubles from 16 to 256, the first not below 200, and at can then add
    // all 100 without growing.
    while (count < keys * 2)
        count *= 2;
    if (count > slots.size())
        grow(count);
    entries.reserve(keys);
}

void LookupIndexes::Index::grow(size_t slotCount)
{
    std::vector<uint64_t> old = std::move(slots);
    slots.assign(slotCount, 0);
    const size_t mask = slots.size() - 1;
    // A key's first slot comes from the upper half of its hash, which its
    // slot holds: the keys move without being read or hashed again.
    for (uint64_t slot : old) {
        if (slot == 0)
            continue;
        size_t i = (slot >> kHashShift) & mask;
        // The keys are all different, so the first free slot will do.
        while (slots[i] != 0)
            i = (i + 1) & mask;
        slots[i] = slot;
    }
}

LookupIndexes::Entry& LookupIndexes::Index::at(std::string_view key)
{
    // At most half the slots in use keeps the runs of the probe short.
    if ((entries.size() + 1) * 2 > slots.size())
        grow(slots.empty() ? kFirstSlotCount : slots.size() * 2);
    const uint64_t hash = hashOf(key);
    // The probe has to follow the growth, which gives the keys new slots.
    const size_t i = probe(key, hash);
    if (slots[i] != 0)
        return entries[(slots[i] & kEntryMask) - 1];
    // An entry's number plus one and a key's offset each have 32 bits. The check comes before the
    // entry is added, so a refused key leaves none behind.
    if (entries.size() >= kEntryMask || keys.size() + key.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("lookup index: more keys than it can hold");
    entries.push_back(Entry{static_cast<uint32_t>(keys.size()), static_cast<uint32_t>(key.size()), {}});
    keys += key;
    // The entry is already pushed, so entries.size() is its number plus one. The two shifts clear
    // the low half of the hash to make room for it.
    slots[i] = (hash >> kHashShift << kHashShift) | entries.size();
    return entries.back();
}

// ---- Keys ---------------------------------------------------------------------------

namespace {

// A row's key for the index: valueOf(column) gives a column's value, textOf
// (column) its text as it lies where there is one (a text value reads as
// itself whatever the field's kind), else none.
template <typename ValueOf, typename TextOf>
bool buildKey(const std::vector<FieldDef>& fields, bool integer, std::string& key, ValueOf valueOf, TextOf textOf)
{
    // A row without a key leaves the buffer empty, which recordChanged relies on when it compares
    // two keys.
    key.clear();
    if (integer) {
        const FieldDef& f = fields.front();
        const std::optional<int64_t> n = wholeNumberOf(valueOf(f.column), f);
        if (!n)
            return false;
        integerKey(key, *n);
        return true;
    }
    // The parts must be made just as findText makes them from its texts. No value reads as "", so
    // an empty text finds it.
    for (const FieldDef& f : fields) {
        if (const std::optional<std::string_view> text = textOf(f.column))
            appendPart(key, textMatchKey(*text));
        else
            appendPart(key, textMatchKey(valueToText(valueOf(f.column), f)));
    }
    return true;
}

} // namespace

bool LookupIndexes::keyOf(const Index& index, const jet::Row& row, std::string& key)
{
    return buildKey(
        index.fields, index.integer, key, [&](size_t column) -> const jet::Value& { return row.at(column); },
        [&](size_t column) -> std::optional<std::string_view> {
            if (const auto* text = std::get_if<std::string>(&row.at(column)))
                return std::string_view(*text);
            return std::nullopt;
        });
}

// The same key, read from the stored row.
bool LookupIndexes::storedKeyOf(const Index& index, const RowStore& rows, size_t row, std::string& key)
{
    // This has to agree with keyOf byte for byte: the first build takes its keys from here, while
    // later changes and removals look for them through keyOf.
    return buildKey(
        index.fields, index.integer, key, [&](size_t column) { return rows.value(row, column); },
        [&](size_t column) { return rows.text(row, column); });
}

LookupIndexes::Index& LookupIndexes::indexFor(const std::vector<FieldDef>& fields, bool integer,
                                              const RowStore& rows)
{
    // Only the column positions and their order count: columns 1, 2 and columns 2, 1 have separate
    // indexes.
    if (m_last && m_last->integer == integer && m_last->fields.size() == fields.size()
        && std::equal(fields.begin(), fields.end(), m_last->fields.begin(),
                      [](const FieldDef& a, const FieldDef& b) { return a.column == b.column; }))
        return *m_last;
    std::vector<size_t> columns;
    for (const FieldDef& f : fields)
        columns.push_back(f.column);
    auto [it, added] = m_indexes.try_emplace(std::make_pair(columns, integer));
    Index& index = it->second;
    if (added) {
        index.fields = fields;
        index.integer = integer;
        index.reserve(rows.size());
        std::string key;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (storedKeyOf(index, rows, i, key))
                index.at(key).positions.pushBack(i);  // ascending: built in order
        }
    }
    m_last = &index;
    return index;
}

std::optional<size_t> LookupIndexes::firstOf(Index& index, std::string_view key)
{
    const Entry* e = index.find(key);
    // An entry whose rows have all gone is still found, and counts as no match.
    if (!e || e->positions.empty())
        return std::nullopt;
    return e->positions.front();
}

std::optional<size_t> LookupIndexes::findText(const std::vector<FieldDef>& fields,
                                              std::span<const std::string_view> texts, const RowStore& rows)
{
    Index& index = indexFor(fields, false, rows);
    m_key.clear();
    for (std::string_view t : texts)
        appendPart(m_key, textMatchKey(t));
    return firstOf(index, m_key);
}

std::optional<size_t> LookupIndexes::findText(const std::vector<FieldDef>& fields, const std::vector<std::string>& texts,
                                              const RowStore& rows)
{
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    return findText(fields, std::span<const std::string_view>(views), rows);
}

std::optional<size_t> LookupIndexes::findInteger(const FieldDef& field, int64_t number, const RowStore& rows)
{
    // The flag keeps this index apart from a text index on the same column. A Float of 5.0 is
    // found by 5, a Float of 5.5 by no number.
    Index& index = indexFor({field}, true, rows);
    integerKey(m_key, number);
    return firstOf(index, m_key);
}

void LookupIndexes::recordAdded(size_t position, const jet::Row& row)
{
    for (auto& [id, index] : m_indexes) {
        if (keyOf(index, row, m_key))
            index.at(m_key).positions.pushBack(position);
    }
}

void LookupIndexes::recordChanged(size_t position, const jet::Row& before, const jet::Row& after)
{
    std::string newKey;
    for (auto& [id, index] : m_indexes) {
        const bool hadKey = keyOf(index, before, m_key);
        const bool hasKey = keyOf(index, after, newKey);
        // Two rows without a key leave both buffers empty and so count as equal too.
        if (hadKey == hasKey && m_key == newKey)
            continue;
        if (hadKey)
            if (Entry* e = index.find(m_key))
                e->positions.erase(position);
        // The row may lie before others that have the new key: row 2 joining 1 and 5 must give 1,
        // 2, 5.
        if (hasKey)
            index.at(newKey).positions.insert(position);
    }
}

void LookupIndexes::recordRemoved(size_t position, const jet::Row& row)
{
    for (auto& [id, index] : m_indexes) {
        // The position has to go before the shift. Removing row 3 from 3, 4 leaves 4, which then
        // becomes 3; shifting first would make 3, 3.
        if (keyOf(index, row, m_key))
            if (Entry* e = index.find(m_key))
                e->positions.erase(position);
        // The rows after it move up by one.
        for (Entry& e : index.entries)
            e.positions.shiftAfterRemoval(position);
    }
}

} // namespace data
