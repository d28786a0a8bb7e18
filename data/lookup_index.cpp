// Hash indexes for lookups (see lookup_index.h).
#include "data/lookup_index.h"

#include "data/scalar_text.h"
#include "data/table_cursor.h"
#include "data/text_key.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace data {

namespace {

// Each part of a composite key is led by its length, so no two different
// lists of parts make the same key.
void appendPart(std::string& key, const std::string& part)
{
    const uint32_t n = static_cast<uint32_t>(part.size());
    for (int shift = 0; shift < 32; shift += 8)
        key.push_back(static_cast<char>((n >> shift) & 0xFF));
    key += part;
}

std::string integerKey(int64_t n)
{
    return std::to_string(n);
}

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

std::optional<int64_t> wholeNumberOf(const jet::Value& value, const FieldDef& field)
{
    if (const auto* n = std::get_if<int64_t>(&value))
        return *n;
    auto fromDouble = [](double x) -> std::optional<int64_t> {
        // 2^63 as a double: the first value beyond int64.
        constexpr double kLimit = 9223372036854775808.0;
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
        if (c->scaled % unit != 0)
            return std::nullopt;
        return c->scaled / unit;
    }
    if (const auto* d = std::get_if<jet::Decimal>(&value)) {
        const Uint128 unit = powerOfTen(field.scale);
        if (d->magnitude % unit != 0)
            return std::nullopt;
        const Uint128 whole = d->magnitude / unit;
        if (whole > static_cast<Uint128>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return d->negative ? -static_cast<int64_t>(whole) : static_cast<int64_t>(whole);
    }
    return std::nullopt;
}

std::optional<std::string> LookupIndexes::keyOf(const Index& index, const jet::Row& row)
{
    if (index.integer) {
        const FieldDef& f = index.fields.front();
        const std::optional<int64_t> n = wholeNumberOf(row.at(f.column), f);
        if (!n)
            return std::nullopt;
        return integerKey(*n);
    }
    std::string key;
    for (const FieldDef& f : index.fields)
        appendPart(key, textMatchKey(valueToText(row.at(f.column), f)));
    return key;
}

LookupIndexes::Index& LookupIndexes::indexFor(const std::vector<FieldDef>& fields, bool integer,
                                              const std::vector<CursorRecord>& records)
{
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
        index.positions.reserve(records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            if (std::optional<std::string> key = keyOf(index, records[i].values))
                index.positions[*key].pushBack(i);  // ascending: built in order
        }
    }
    m_last = &index;
    return index;
}

std::optional<size_t> LookupIndexes::findText(const std::vector<FieldDef>& fields, const std::vector<std::string>& texts,
                                              const std::vector<CursorRecord>& records)
{
    const Index& index = indexFor(fields, false, records);
    m_key.clear();
    for (const std::string& t : texts)
        appendPart(m_key, textMatchKey(t));
    const auto it = index.positions.find(m_key);
    if (it == index.positions.end() || it->second.empty())
        return std::nullopt;
    return it->second.front();
}

std::optional<size_t> LookupIndexes::findInteger(const FieldDef& field, int64_t number,
                                                 const std::vector<CursorRecord>& records)
{
    const Index& index = indexFor({field}, true, records);
    const auto it = index.positions.find(integerKey(number));
    if (it == index.positions.end() || it->second.empty())
        return std::nullopt;
    return it->second.front();
}

void LookupIndexes::recordAdded(size_t position, const jet::Row& row)
{
    for (auto& [id, index] : m_indexes) {
        if (std::optional<std::string> key = keyOf(index, row))
            index.positions[*key].pushBack(position);
    }
}

void LookupIndexes::recordChanged(size_t position, const jet::Row& before, const jet::Row& after)
{
    for (auto& [id, index] : m_indexes) {
        const std::optional<std::string> oldKey = keyOf(index, before);
        const std::optional<std::string> newKey = keyOf(index, after);
        if (oldKey == newKey)
            continue;
        if (oldKey) {
            auto it = index.positions.find(*oldKey);
            if (it != index.positions.end()) {
                it->second.erase(position);
                if (it->second.empty())
                    index.positions.erase(it);
            }
        }
        if (newKey)
            index.positions[*newKey].insert(position);
    }
}

void LookupIndexes::recordRemoved(size_t position, const jet::Row& row)
{
    for (auto& [id, index] : m_indexes) {
        if (std::optional<std::string> key = keyOf(index, row)) {
            auto it = index.positions.find(*key);
            if (it != index.positions.end()) {
                it->second.erase(position);
                if (it->second.empty())
                    index.positions.erase(it);
            }
        }
        // The rows after it move up by one.
        for (auto& [key, list] : index.positions)
            list.shiftAfterRemoval(position);
    }
}

} // namespace data
