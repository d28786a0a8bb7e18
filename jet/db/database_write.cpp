// The row writes of jet::Database: insertRow, updateRow, deleteRow, sync.
//
// Each write is one atomic change of the page writer (page_writer.h): the
// writer lock is taken, the pages the write needs are read fresh from the
// file (another process may have written since; the table's definition kept
// from an earlier write is checked against the file's bytes and read again
// when they differ, database_impl.h), every check that can refuse
// the write is made, then the row, its long values, the usage maps, the
// table definition (row count, last autonumber) and the indexes are changed
// in memory and committed together. Any error before the commit leaves the
// file untouched; the commit itself is all or nothing.
//
// Where a row goes: a page of the table's free-space map with room for it
// (pages found too full leave that map, as Access does), else a new page. An
// update that no longer fits its page moves the row to another page and
// leaves a pointer in its slot, so its RowId stays what indexes know. A
// delete leaves a zero-length slot flagged deleted and puts its page back in
// the free-space map; a page so left with no live row leaves the table's
// usage and free-space maps and is listed in the free-page map instead (as
// Access does), to be taken again before the file grows; so is a long-value
// page left with no live row, out of its column's maps. New pages come from the database's free-page map when
// one there fits the maps that will own it, else from growing the file
// (free_pages.h); either way the page is cleared in the free-page map and set
// in its owner's map. A page an index gives back during a change is not taken
// again by the same change.
//
// Refusals, all before anything is placed: a value the column cannot hold
// (row_writer.h), a Null in a column whose Required property is Yes (kept in
// the table's catalog row, table_properties.h), an index that does not allow
// the row (below), a change of an autonumber.
//
// Indexes: every real index of the table gets the row's entry on insert,
// loses it on delete, and on update exchanges the old key for the new one
// when it changed (index_writer.h). The index checks (required values,
// duplicate keys, a sort order we cannot encode) run before anything of the
// row is placed; a refusal leaves the file as it was.
#include "jet/database.h"

#include "jet/base/coding.h"
#include "jet/format/data_page_writer.h"
#include "jet/db/cut_short.h"
#include "jet/db/database_impl.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/format/table_def.h"
#include "jet/table/free_pages.h"
#include "jet/format/index_key.h"
#include "jet/table/index_writer.h"
#include "jet/table/long_value_writer.h"
#include "jet/table/row_reader.h"
#include "jet/format/row_writer.h"
#include "jet/schema/table_properties.h"
#include "jet/base/text.h"
#include "jet/table/usage_map_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <optional>
#include <random>
#include <set>

namespace jet {

namespace f = format;

namespace {


using le::get32;
using le::put32;

bool isLongValue(const ColumnDef& c) { return c.type == ColumnType::Memo || c.type == ColumnType::Ole; }

// The stored bytes of a long-value column in a row, or nothing when it is
// Null or the row was written before the column existed.
std::optional<Bytes> storedVariableField(const TableDefinition& t, const ByteReader& row, const ColumnDef& c)
{
    const std::optional<ByteReader> stored = RowDecoder::storedBytes(t, row, c);
    if (!stored)
        return std::nullopt;
    return Bytes(stored->data(), stored->data() + stored->size());
}

Guid newGuid()
{
    static std::random_device device;
    static std::mt19937_64 random(device());
    Guid g;
    for (size_t i = 0; i < g.bytes.size(); i += 8) {
        const uint64_t r = random();
        std::memcpy(g.bytes.data() + i, &r, 8);
    }
    g.bytes[7] = uint8_t((g.bytes[7] & 0x0F) | 0x40); // version 4, as the platform makes them
    g.bytes[8] = uint8_t((g.bytes[8] & 0x3F) | 0x80);
    return g;
}

// The value in the form the engine hands out for the column (the form a
// read gives back), so that keys and callers see what is stored: whole
// numbers for Byte, Integer and Long, float for Single, and so on. A value
// that does not convert is left for the encoder to refuse.
void normalise(const ColumnDef& c, Value& v)
{
    if (isNull(v)) {
        if (c.type == ColumnType::Boolean)
            v = Value(false);
        return;
    }
    switch (c.type) {
    case ColumnType::Boolean:
        if (auto* i = std::get_if<int64_t>(&v))
            v = Value(*i != 0);
        break;
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
        if (auto* b = std::get_if<bool>(&v))
            v = Value(int64_t(*b ? -1 : 0));
        else if (auto* d = std::get_if<double>(&v); d && std::trunc(*d) == *d && std::fabs(*d) < 1e15)
            v = Value(int64_t(*d));
        break;
    case ColumnType::Single:
        if (auto* d = std::get_if<double>(&v))
            v = Value(float(*d));
        else if (auto* i = std::get_if<int64_t>(&v))
            v = Value(float(*i));
        break;
    case ColumnType::Double:
        if (auto* f = std::get_if<float>(&v))
            v = Value(double(*f));
        else if (auto* i = std::get_if<int64_t>(&v))
            v = Value(double(*i));
        break;
    case ColumnType::Money:
        if (auto* i = std::get_if<int64_t>(&v); i && *i < INT64_MAX / 10000 && *i > INT64_MIN / 10000)
            v = Value(Currency{*i * 10000});
        break;
    case ColumnType::Numeric:
        if (auto* i = std::get_if<int64_t>(&v)) {
            Decimal d;
            d.negative = *i < 0;
            UInt128 m = *i < 0 ? uint64_t(0) - uint64_t(*i) : uint64_t(*i);
            for (int k = 0; k < c.scale; ++k)
                m *= 10;
            d.magnitude = m;
            v = Value(d);
        } else if (auto* d = std::get_if<Decimal>(&v); d && d->magnitude == 0 && d->negative) {
            v = Value(Decimal{});
        }
        break;
    default:
        break;
    }
}

// How a change moves the distinct-key count of each real index it touches,
// by real index number: a table has a handful, so a short list.
class DistinctKeyChanges {
public:
    //! `room`: a buffer to keep the entries in (its contents are dropped;
    //! nothing here allocates, as it is made with the writer lock held
    //! before the change can roll back). Kept from change to change, it has
    //! room for every real index after the first.
    explicit DistinctKeyChanges(std::vector<std::pair<int, int64_t>>&& room) noexcept : m_entries(std::move(room))
    {
        m_entries.clear();
    }
    //! The buffer, for the next change.
    std::vector<std::pair<int, int64_t>> release() noexcept { return std::move(m_entries); }
    int64_t& operator[](int realIndexNumber)
    {
        for (auto& [number, change] : m_entries)
            if (number == realIndexNumber)
                return change;
        return m_entries.emplace_back(realIndexNumber, 0).second;
    }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    size_t size() const { return m_entries.size(); }

private:
    std::vector<std::pair<int, int64_t>> m_entries;
};

// One atomic change of one table's rows.
class TableChange {
public:
    TableChange(Database::Impl& db, const std::string& table)
        : m_db(db), m_w(db.pageWriter()), m_t(lockedDefinition(db, m_w, table)),
          m_distinctKeyChange(std::move(db.writeBuffers.distinctKeyChanges)),
          m_distinctKeyCounts(std::move(db.writeBuffers.distinctKeyCounts))
    {
        m_distinctKeyCounts.clear();
        try {
            start();
        } catch (...) {
            m_w.rollback();
            throw;
        }
    }

    // Begins the change and looks the table up. Outside a statement the
    // definition kept from an earlier write is checked against the file
    // under the lock (another process may have changed the schema since);
    // a statement checked it when it began, and its own schema changes keep
    // what is cached in step.
    static const TableDefinition& lockedDefinition(Database::Impl& db, PageWriter& w, const std::string& table)
    {
        if (w.inStatement()) {
            const TableDefinition& t = db.definition(table);
            w.begin();
            return t;
        }
        w.begin();
        try {
            return db.currentDefinition(table, w);
        } catch (...) {
            w.rollback();
            throw;
        }
    }

    void start()
    {
        m_tdefPage = m_t.def.definitionPage;
        const uint8_t* definition = m_w.page(m_tdefPage);
        if (definition[0] != f::kPageTableDef)
            throw CorruptError("'" + m_w.path() + "': page " + std::to_string(m_tdefPage) +
                               " of table " + m_t.def.name + " is no longer a table definition");
        m_rowCount = get32(definition + tdef::kRowCountOffset);
        m_lastAutoNumber = get32(definition + tdef::kAutoNumberOffset);
        if (!m_t.writtenIndexes)
            m_t.writtenIndexes = realIndexes(m_t.def);
        m_indexes = &*m_t.writtenIndexes;
        if (!m_t.keyPlans) {
            std::vector<IndexKeyPlan> plans;
            plans.reserve(m_indexes->size());
            for (const IndexDef& index : *m_indexes)
                plans.push_back(indexKeyPlan(m_t.def, index));
            m_t.keyPlans = std::move(plans);
        }
        if (!m_t.requiredColumns)
            m_t.requiredColumns = readRequiredColumns();
    }

    // A column whose Required property is Yes must have a value.
    void checkRequired(const Row& row) const
    {
        for (const size_t i : *m_t.requiredColumns)
            if (i < row.size() && isNull(row[i]))
                throw ConstraintError("table '" + m_t.def.name + "': column '" + m_t.def.columns[i].name +
                                      "' requires a value");
    }
    ~TableChange()
    {
        if (m_w.inChange())
            m_w.rollback();
        giveBackTrees();
        m_db.writeBuffers.distinctKeyChanges = m_distinctKeyChange.release();
        m_db.writeBuffers.distinctKeyCounts = std::move(m_distinctKeyCounts);
    }
    TableChange(const TableChange&) = delete;
    TableChange& operator=(const TableChange&) = delete;

    const TableDefinition& table() const { return m_t; }
    PageWriter& writer() { return m_w; }

    // A new page for this change; `owners` are the maps that will name it
    // (row pointers, 0 for none).
    uint32_t allocatePage(std::initializer_list<uint32_t> owners = {})
    {
        const std::vector<uint32_t> maps(owners);
        return allocateDatabasePage(m_w, [&](uint32_t page) {
            if (m_released.count(page))
                return false;
            for (uint32_t map : maps)
                if (map != 0 && !UsageMapEditor(m_w, map, "a usage map").canTake(page))
                    return false;
            return true;
        });
    }

    // Where the row with this id lives now: the slot itself, or the row its
    // pointer names. CorruptError/UsageError for a slot without a row.
    struct Location {
        RowId home;
        RowId at;
        bool moved = false;
    };
    Location locate(RowId id)
    {
        Location loc{id, id, false};
        const DataPageEditor home = dataPage(id.page, false);
        if (id.slot >= home.slotCount())
            throw UsageError("table '" + m_t.def.name + "' has no row " + std::to_string(id.page) + ":" +
                             std::to_string(id.slot));
        const uint16_t flags = home.flags(id.slot);
        if ((flags & f::kRowFlagsDeleted) == f::kRowFlagsDeleted)
            throw UsageError("row " + std::to_string(id.page) + ":" + std::to_string(id.slot) +
                             " of table '" + m_t.def.name + "' is deleted");
        if ((flags & f::kRowFlagsDeleted) == f::kRowFlagMovedHere)
            throw UsageError("row " + std::to_string(id.page) + ":" + std::to_string(id.slot) +
                             " of table '" + m_t.def.name + "' is a moved row; use the id of its origin");
        if (flags & f::kRowFlagPointer) {
            const Bytes pointer = home.row(id.slot);
            if (pointer.size() < f::kRowPointerSize)
                corrupt(id.page, "moved-row pointer is cut short");
            const uint32_t raw = get32(pointer.data());
            loc.at = RowId{raw >> 8, static_cast<uint16_t>(raw & 0xFF)};
            loc.moved = true;
            const DataPageEditor target = dataPage(loc.at.page, false);
            if (loc.at.slot >= target.slotCount() ||
                (target.flags(loc.at.slot) & f::kRowFlagsDeleted) != f::kRowFlagMovedHere)
                corrupt(id.page, "moved-row pointer names no moved row");
        }
        return loc;
    }

    Bytes storedRow(RowId at) { return dataPage(at.page, false).row(at.slot); }

    Row decode(const Bytes& stored, uint32_t page)
    {
        Row row;
        RowDecoder(*m_db.pager, m_t)
            .decode(ByteReader(stored.data(), stored.size(), ByteOrigin{&m_w.path(), page, true}), row);
        return row;
    }

    // The row in stored form, in the database's row buffer (valid until the
    // next encode); long values written where `keep` has no field.
    const Bytes& encode(const Row& row, const std::vector<std::optional<Bytes>>& keep)
    {
        RowEncoder& encoder = m_db.rowEncoder;
        encoder.start(m_t.def);
        for (size_t i = 0; i < m_t.def.columns.size(); ++i) {
            const ColumnDef& c = m_t.def.columns[i];
            if (!isLongValue(c)) {
                if (!isNull(row[i])) // a Null is no field (and a Boolean's No)
                    encoder.setValue(i, row[i]);
                continue;
            }
            if (i < keep.size() && keep[i]) {
                encoder.setStored(i, *keep[i]);
                continue;
            }
            if (isNull(row[i]))
                continue;
            const uint32_t ownedMap = longValueOwnedMap(m_t.longValueMaps, c.number);
            LongValueContext context{m_w, [this, ownedMap] { return allocatePage({ownedMap}); }, std::nullopt};
            if (ownedMap != 0)
                context.ownedMap = ownedMap;
            encoder.setStored(i, writeLongValue(context, c, row[i]));
        }
        return encoder.finish();
    }

    // Stored long-value fields of a stored row, by column position.
    std::vector<std::optional<Bytes>> longValueFields(const Bytes& stored, uint32_t page)
    {
        const ByteReader reader(stored.data(), stored.size(), ByteOrigin{&m_w.path(), page, true});
        std::vector<std::optional<Bytes>> out(m_t.def.columns.size());
        for (size_t i = 0; i < out.size(); ++i)
            if (isLongValue(m_t.def.columns[i]))
                out[i] = storedVariableField(m_t, reader, m_t.def.columns[i]);
        return out;
    }

    // Deletes the outside rows of the long values; a long-value page left
    // with no live row leaves its column's maps and becomes a free page of
    // the database, not taken again by this change. (Where the table keeps
    // no map of the column's pages, nothing is known to own the page, and
    // it stays as it is.)
    void freeLongValues(const std::vector<std::optional<Bytes>>& fields, const std::vector<bool>& which)
    {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!which[i] || !fields[i])
                continue;
            const uint16_t column = m_t.def.columns[i].number;
            freeLongValue(m_w, fields[i]->data(), fields[i]->size(), [this, column](uint32_t page) {
                giveBackLongValuePage(column, page);
            });
        }
    }

    void giveBackLongValuePage(uint16_t column, uint32_t page)
    {
        const TdefColumnUsageMaps* maps = nullptr; // the last entry of the column, as longValueOwnedMap()
        for (const TdefColumnUsageMaps& entry : m_t.longValueMaps)
            if (entry.columnNumber == column)
                maps = &entry;
        if (!maps || maps->ownedMap == 0)
            return;
        UsageMapEditor owned(m_w, maps->ownedMap, "long-value usage map of table", m_t.def.name);
        if (!owned.contains(page))
            return;
        owned.set(page, false);
        if (maps->freeMap != 0) {
            UsageMapEditor free(m_w, maps->freeMap, "long-value free-space map of table", m_t.def.name);
            if (free.contains(page))
                free.set(page, false);
        }
        releaseDatabasePage(m_w, page);
        m_released.insert(page);
    }

    // Puts a row on a page of the table with room for it (never on `avoid`).
    RowId placeRow(const Bytes& row, uint16_t flags, uint32_t avoid = 0)
    {
        if (m_t.freeMapPointer != 0) {
            const char* const kind = "free-space map of table";
            const std::vector<uint32_t>& free = m_t.freeSpacePages.pages(m_w, m_t.freeMapPointer, kind, m_t.def.name);
            for (const uint32_t p : free) {
                if (p == avoid || p >= m_w.pageCount())
                    continue;
                const uint8_t* image = m_w.page(p);
                if (image[0] != f::kPageData || get32(image + f::kDataPageTableDefOffset) != m_tdefPage)
                    continue;
                DataPageEditor page = dataPage(p, false);
                if (page.canAdd(row.size())) {
                    requireOwned(p);
                    m_w.modify(p); // the same bytes the editor holds, now to be written
                    return RowId{p, page.add(row, flags)};
                }
                UsageMapEditor(m_w, m_t.freeMapPointer, kind, m_t.def.name).set(p, false);
            }
        }
        const uint32_t p = allocatePage({m_t.usageMapPointer, m_t.freeMapPointer});
        DataPageEditor::initialise(m_w.modify(p), m_w.pageSize(), m_tdefPage);
        UsageMapEditor(m_w, m_t.usageMapPointer, "usage map of table", m_t.def.name)
            .set(p, true, [this] { return allocatePage(); });
        DataPageEditor page = dataPage(p, true);
        const uint16_t slot = page.add(row, flags);
        if (page.canAdd(row.size()))
            markRoom(p);
        return RowId{p, slot};
    }

    // A row is the table's only on a page its usage map names: one the
    // free-space map offers is checked against it (once while the same page
    // takes row after row; a page given back is first cleared from it).
    void requireOwned(uint32_t page)
    {
        if (page == m_t.ownedPageFound)
            return;
        if (!UsageMapEditor(m_w, m_t.usageMapPointer, "usage map of table", m_t.def.name).contains(page))
            throw CorruptError("'" + m_w.path() + "': page " + std::to_string(page) + " of table '" + m_t.def.name +
                               "' is in its free-space map but not in its usage map; nothing was written");
        m_t.ownedPageFound = page;
    }

    // Takes a row off a page of the table. A page left with no live row
    // leaves the table's usage and free-space maps and becomes a free page
    // of the database (typed and owned still, as Access leaves it), not
    // taken again by this change; any other page has room again.
    void removeRow(RowId at)
    {
        DataPageEditor page = dataPage(at.page, true);
        page.remove(at.slot);
        if (!page.empty()) {
            markRoom(at.page);
            return;
        }
        if (m_t.freeMapPointer != 0)
            UsageMapEditor(m_w, m_t.freeMapPointer, "free-space map of table", m_t.def.name).set(at.page, false);
        UsageMapEditor(m_w, m_t.usageMapPointer, "usage map of table", m_t.def.name).set(at.page, false);
        if (m_t.ownedPageFound == at.page)
            m_t.ownedPageFound = 0;
        releaseDatabasePage(m_w, at.page);
        m_released.insert(at.page);
    }

    // The page has room again: back into the table's free-space map.
    void markRoom(uint32_t page)
    {
        if (m_t.freeMapPointer != 0)
            UsageMapEditor(m_w, m_t.freeMapPointer, "free-space map of table", m_t.def.name)
                .set(page, true, [this] { return allocatePage(); });
    }

    DataPageEditor dataPage(uint32_t page, bool forChange)
    {
        if (page == 0 || page >= m_w.pageCount())
            throw UsageError("table '" + m_t.def.name + "' has no page " + std::to_string(page));
        uint8_t* image = forChange ? m_w.modify(page) : const_cast<uint8_t*>(m_w.page(page));
        DataPageEditor editor(image, m_w.pageSize(), page, m_w.path());
        if (editor.owner() != m_tdefPage)
            throw UsageError("page " + std::to_string(page) + " is not a data page of table '" +
                             m_t.def.name + "'");
        return editor;
    }

    // The distinct-key count of each real index sits in the info block of
    // the definition's first page, one 12-byte entry per real index.
    void applyDistinctKeyCounts()
    {
        m_distinctKeyCounts.reserve(m_distinctKeyChange.size());
        for (const auto& [realNumber, change] : m_distinctKeyChange) {
            if (change == 0)
                continue;
            for (size_t k = 0; k < m_t.realIndexes.size(); ++k) {
                if (m_t.realIndexes[k].number != realNumber)
                    continue;
                const size_t at = tdef::kHeaderSize + k * tdef::kRowCountBlockSize + tdef::kRowCountBlockDistinctKeys;
                if (at + 4 > m_w.pageSize())
                    break;
                const int64_t count = std::max<int64_t>(0, int64_t(get32(m_w.page(m_tdefPage) + at)) + change);
                const uint32_t stored = static_cast<uint32_t>(std::min<int64_t>(count, UINT32_MAX));
                put32(m_w.modify(m_tdefPage) + at, stored);
                m_distinctKeyCounts.emplace_back(k, stored);
            }
        }
    }

    // The positions of the columns whose Required property is Yes.
    std::vector<size_t> readRequiredColumns() const { return m_db.requiredColumns(m_t); }

    [[noreturn]] void corrupt(uint32_t page, const std::string& what)
    {
        throw CorruptError("'" + m_w.path() + "': page " + std::to_string(page) + " of table " +
                           m_t.def.name + ": " + what);
    }

    // Refuses the row if an index does not allow it. On update (self and
    // before given) only the indexes whose key changes are asked.
    void checkIndexes(const Row& row, const RowId* self = nullptr, const Row* before = nullptr)
    {
        for (const IndexDef& index : *m_indexes) {
            if (before && !keyChanged(index, *before, row))
                continue;
            IndexAccess& access = accessFor(index);
            checkIndexConstraints(*access.tree, m_t.def, index, *access.plan, row, self);
        }
    }

    void refuseUnencodableIndexes()
    {
        for (const IndexDef& index : *m_indexes) {
            const std::string why = whyNotEncodable(m_t.def, index);
            if (!why.empty())
                throw UnsupportedError("table \"" + m_t.def.name + "\" cannot be changed: " + why);
        }
    }

    // Whether the row's entry in the index changes: a column of the index
    // changed its value. (Compared by value, so that an index we cannot
    // encode is left alone by an update that does not touch it.)
    bool keyChanged(const IndexDef& index, const Row& before, const Row& after) const
    {
        for (const IndexColumn& ic : index.columns) {
            const size_t pos = indexColumnPosition(m_t.def, ic);
            if (!(before[pos] == after[pos]))
                return true;
        }
        return false;
    }

    // Index entries for a row: added (before = nullptr), removed (after =
    // nullptr) or exchanged where the key changed. Each real index's count of
    // distinct keys (in the table definition) follows: a key that appears
    // counts one more, a key whose last entry goes one less.
    void updateIndexes(RowId id, const Row* before, const Row* after)
    {
        for (const IndexDef& index : *m_indexes) {
            if (before && after && !keyChanged(index, *before, *after))
                continue;
            IndexAccess& access = accessFor(index);
            const bool was = before && indexHoldsRow(m_t.def, index, *access.plan, *before);
            const bool is = after && indexHoldsRow(m_t.def, index, *access.plan, *after);
            if (!was && !is)
                continue;
            IndexTree& tree = *access.tree;
            int64_t& distinct = m_distinctKeyChange[index.realIndexNumber];
            if (was) {
                const IndexKey removed = removeEntry(tree, index, *before, id);
                if (!tree.hasKey(removed))
                    --distinct;
            }
            if (is) {
                IndexKey& key = tree.keyBuffer();
                indexKeyInto(m_t.def, index, *access.plan, *after, key);
                if (tree.insert(key, id))
                    ++distinct;
            }
            tree.flush();
        }
    }

    uint32_t& rowCount() { return m_rowCount; }
    uint32_t& lastAutoNumber() { return m_lastAutoNumber; }

    void commit()
    {
        applyDistinctKeyCounts();
        const uint8_t* now = m_w.page(m_tdefPage);
        if (get32(now + tdef::kRowCountOffset) != m_rowCount ||
            get32(now + tdef::kAutoNumberOffset) != m_lastAutoNumber) {
            uint8_t* definition = m_w.modify(m_tdefPage);
            put32(definition + tdef::kRowCountOffset, m_rowCount);
            put32(definition + tdef::kAutoNumberOffset, m_lastAutoNumber);
        }
        m_w.commit();
        // The cached definition follows the file. (It is the change's own
        // definition, which the database keeps: see m_t.)
        TableDefinition& cached = const_cast<TableDefinition&>(m_t);
        for (const auto& [k, count] : m_distinctKeyCounts)
            if (k < cached.realIndexes.size())
                cached.realIndexes[k].rowCount = count;
        cached.def.rowCount = m_rowCount;
        cached.def.nextAutoNumber = m_lastAutoNumber;
        if (cached.bytes.size() >= tdef::kAutoNumberOffset + 4) {
            put32(cached.bytes.data() + tdef::kRowCountOffset, m_rowCount);
            put32(cached.bytes.data() + tdef::kAutoNumberOffset, m_lastAutoNumber);
        }
    }

private:
    // The index writer's view of this change, for one real index: pages it
    // takes are set in the index's usage map, pages it gives back leave it
    // and become free pages of the database.
    class IndexStore : public IndexPageStore {
    public:
        IndexStore(TableChange& change, const IndexDef& index) : m_change(change), m_index(index)
        {
            for (const RealIndex& real : change.m_t.realIndexes)
                if (real.number == index.realIndexNumber)
                    m_map = real.usageMapPointer;
        }
        size_t pageSize() const override { return m_change.m_w.pageSize(); }
        const uint8_t* page(uint32_t pageNumber) override { return m_change.m_w.page(pageNumber); }
        const uint8_t* pageToCompare(uint32_t pageNumber) override { return m_change.m_w.peek(pageNumber); }
        void writePage(uint32_t pageNumber, const std::vector<uint8_t>& image) override
        {
            if (image.size() != m_change.m_w.pageSize())
                throw UsageError("index page image of " + std::to_string(image.size()) + " bytes");
            std::memcpy(m_change.m_w.modify(pageNumber), image.data(), image.size());
        }
        uint32_t allocatePage() override
        {
            const uint32_t pageNumber = m_change.allocatePage({m_map});
            if (m_map != 0)
                UsageMapEditor(m_change.m_w, m_map, what()).set(pageNumber, true, [this] {
                    return m_change.allocatePage();
                });
            return pageNumber;
        }
        void releasePage(uint32_t pageNumber) override
        {
            if (m_map != 0)
                UsageMapEditor(m_change.m_w, m_map, what()).set(pageNumber, false);
            releaseDatabasePage(m_change.m_w, pageNumber);
            m_change.m_released.insert(pageNumber);
        }
        uint8_t* pageToChange(uint32_t pageNumber) override { return m_change.m_w.modify(pageNumber); }
        IndexPageCache* parsedPages() override { return &m_change.m_db.indexPages; }

    private:
        // What the index's usage map is called in errors (made only when a
        // page is taken or given back).
        std::string what() const
        {
            return "usage map of index " + m_index.name + " of table " + m_change.m_t.def.name;
        }

        TableChange& m_change;
        const IndexDef& m_index; // the table definition's, which outlives the change
        uint32_t m_map = 0;
    };

    // One tree of each real index for the whole change: the checks and the
    // updates walk the same pages, read and parsed once. The trees are those
    // of earlier changes where there are any (reset: nothing of those
    // changes is kept but their buffers), and are given back emptied.
    // Each access also names what the index's keys need from the table
    // definition (worked out once a definition, kept beside it).
    struct IndexAccess {
        int realIndexNumber;
        IndexStore store;
        std::unique_ptr<IndexTree> tree;
        const IndexKeyPlan* plan;
        IndexAccess(TableChange& change, const IndexDef& index, const IndexKeyPlan& plan,
                    std::unique_ptr<IndexTree> spare)
            : realIndexNumber(index.realIndexNumber), store(change, index), tree(std::move(spare)), plan(&plan)
        {
            if (tree)
                tree->reset(store, index.firstPage, change.m_tdefPage, change.m_w.path());
            else
                tree = std::make_unique<IndexTree>(store, index.firstPage, change.m_tdefPage, change.m_w.path());
        }
    };
    IndexAccess& accessFor(const IndexDef& index)
    {
        for (IndexAccess& access : m_trees) {
            if (access.realIndexNumber == index.realIndexNumber) {
                // (The store moves with the access when m_trees grows.)
                access.tree->setStore(access.store);
                return access;
            }
        }
        // The plans are parallel to *m_indexes, one a real index.
        size_t k = 0;
        while (k < m_indexes->size() && (*m_indexes)[k].realIndexNumber != index.realIndexNumber)
            ++k;
        if (k == m_indexes->size())
            throw UsageError("index '" + index.name + "' is not one of table '" + m_t.def.name + "'");
        if (m_trees.empty())
            m_trees.reserve(m_indexes->size());
        std::unique_ptr<IndexTree> spare;
        if (!m_db.spareIndexTrees.empty()) {
            spare = std::move(m_db.spareIndexTrees.back());
            m_db.spareIndexTrees.pop_back();
        }
        return m_trees.emplace_back(*this, index, (*m_t.keyPlans)[k], std::move(spare));
    }
    void giveBackTrees() noexcept
    {
        for (IndexAccess& access : m_trees) {
            access.tree->clear();
            try {
                m_db.spareIndexTrees.push_back(std::move(access.tree));
            } catch (...) {
                // No room to keep it: it goes with the change.
            }
        }
        m_trees.clear();
    }

    // Removes the row's entry; Access may have stored the other form of a
    // key with a sharp s (index_key.h), so each form the row has is tried.
    IndexKey removeEntry(IndexTree& tree, const IndexDef& index, const Row& row, RowId id)
    {
        const std::vector<IndexKey> variants = indexKeyVariants(m_t.def, index, row);
        for (size_t i = 0; i < variants.size(); ++i) {
            const std::vector<RowId> rows = tree.rowsWithKey(variants[i]);
            if (std::find(rows.begin(), rows.end(), id) != rows.end() || i + 1 == variants.size()) {
                tree.remove(variants[i], id);
                return variants[i];
            }
        }
        throw UsageError("index '" + index.name + "': no key for the row");
    }

    Database::Impl& m_db;
    PageWriter& m_w;
    // The table's definition as the database keeps it (Database::Impl::
    // definitions, which outlive the change; nothing reads the schema again
    // during a change), updated by commit() to the counts it wrote.
    const TableDefinition& m_t;
    const std::vector<IndexDef>* m_indexes = nullptr; // the table definition's, set by start()
    DistinctKeyChanges m_distinctKeyChange;
    std::vector<std::pair<size_t, uint32_t>> m_distinctKeyCounts; // (position, count) written
    uint32_t m_tdefPage = 0;
    uint32_t m_rowCount = 0;
    uint32_t m_lastAutoNumber = 0;
    std::set<uint32_t> m_released; // pages given back during this change
    std::vector<IndexAccess> m_trees; // one a real index
};

// An insert's row: the values given (the last of several for one column),
// Null in every other column. `row` and `given` are buffers whose contents
// are dropped; a string given where the buffer held one reuses its room.
void insertValues(const TableDef& def, const std::vector<ColumnValue>& values, Row& row, std::vector<uint8_t>& given)
{
    const size_t columns = def.columns.size();
    given.assign(columns, 0);
    for (const auto& entry : values) {
        if (entry.first >= columns)
            throw SchemaError("table '" + def.name + "' has no column at position " + std::to_string(entry.first));
        given[entry.first] = 1;
    }
    row.resize(columns);
    for (size_t i = 0; i < columns; ++i)
        if (!given[i])
            row[i] = Null{};
    for (const auto& [position, value] : values)
        row[position] = value;
}

void applyValues(const TableDef& def, const std::vector<ColumnValue>& values, Row& row, std::vector<bool>* written)
{
    for (const auto& [position, value] : values) {
        if (position >= def.columns.size())
            throw SchemaError("table '" + def.name + "' has no column at position " + std::to_string(position));
        row[position] = value;
        if (written)
            (*written)[position] = true;
    }
}

} // namespace

PageWriter& Database::Impl::pageWriter()
{
    if (pager->readOnly())
        throw ReadOnlyError("'" + pager->path() + "' is open read-only: " + pager->readOnlyReason());
    if (!writer) {
        writer = std::make_unique<PageWriter>(pager->path(), pager->pageSize());
        writer->setDurable(options.durable);
        Pager* reading = pager.get();
        writer->setInvalidate([reading](const std::vector<uint32_t>& pages, std::optional<uint64_t> size) {
            PageWriter::refresh(*reading, pages, size);
        });
        writer->setFirstChangeCheck([this] { refuseWritesIfCutShort(*this); });
    }
    return *writer;
}

RowId Database::insertRow(const std::string& table, const std::vector<ColumnValue>& values, Row* stored)
{
    TableChange change(*m_impl, table);
    const TableDef& def = change.table().def;
    Row row = std::move(m_impl->writeBuffers.row);
    insertValues(def, values, row, m_impl->writeBuffers.given);
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& c = def.columns[i];
        normalise(c, row[i]);
        if (!c.autoNumber)
            continue;
        if (c.type == ColumnType::Long) {
            if (isNull(row[i])) {
                if (change.lastAutoNumber() >= uint32_t(std::numeric_limits<int32_t>::max()))
                    throw ConstraintError("table '" + def.name + "': the autonumber of column '" + c.name +
                                          "' has reached its largest value");
                row[i] = int64_t(++change.lastAutoNumber());
            } else if (const auto* n = std::get_if<int64_t>(&row[i]); n && *n > 0) {
                change.lastAutoNumber() = std::max<uint32_t>(change.lastAutoNumber(), uint32_t(*n));
            }
        } else if (c.type == ColumnType::Guid && isNull(row[i])) {
            row[i] = newGuid();
        }
    }
    change.checkRequired(row);
    change.checkIndexes(row);
    const Bytes& bytes = change.encode(row, {});
    const RowId id = change.placeRow(bytes, 0);
    change.updateIndexes(id, nullptr, &row);
    ++change.rowCount();
    change.commit();
    if (stored)
        *stored = std::move(row);
    else
        m_impl->writeBuffers.row = std::move(row);
    return id;
}

void Database::updateRow(const std::string& table, RowId id, const std::vector<ColumnValue>& changes, Row* stored)
{
    TableChange change(*m_impl, table);
    const TableDefinition& t = change.table();
    const TableDef& def = t.def;
    const auto loc = change.locate(id);
    const Bytes oldStored = change.storedRow(loc.at);
    Row row = change.decode(oldStored, loc.at.page);
    const Row oldRow = row;
    std::vector<bool> written(def.columns.size(), false);
    applyValues(def, changes, row, &written);
    for (size_t i = 0; i < def.columns.size(); ++i) {
        const ColumnDef& c = def.columns[i];
        normalise(c, row[i]);
        if (c.autoNumber && written[i] && !(row[i] == oldRow[i]))
            throw ConstraintError("table '" + def.name + "': column '" + c.name +
                                  "' is an autonumber and cannot be changed");
    }

    // Long values not written keep their stored fields; written ones are replaced.
    std::vector<std::optional<Bytes>> keep = change.longValueFields(oldStored, loc.at.page);
    std::vector<bool> replaced(def.columns.size(), false);
    for (size_t i = 0; i < def.columns.size(); ++i) {
        if (!isLongValue(def.columns[i]))
            continue;
        if (written[i] && !(row[i] == oldRow[i])) {
            replaced[i] = true;
        } else {
            row[i] = oldRow[i];
            if (!keep[i])
                row[i] = Null{};
        }
    }
    change.checkRequired(row);
    change.checkIndexes(row, &id, &oldRow);
    std::vector<std::optional<Bytes>> kept(def.columns.size());
    for (size_t i = 0; i < def.columns.size(); ++i)
        if (!replaced[i])
            kept[i] = keep[i];
    change.freeLongValues(keep, replaced);
    const Bytes& bytes = change.encode(row, kept);

    DataPageEditor current = change.dataPage(loc.at.page, false);
    const uint16_t flagsThere = loc.moved ? f::kRowFlagMovedHere : uint16_t(0);
    if (current.canReplace(loc.at.slot, bytes.size())) {
        change.dataPage(loc.at.page, true).replace(loc.at.slot, bytes, flagsThere);
    } else if (loc.moved && change.dataPage(loc.home.page, false).canReplace(loc.home.slot, bytes.size())) {
        // Room at home again: the row goes back and its moved copy goes.
        change.removeRow(loc.at);
        change.dataPage(loc.home.page, true).replace(loc.home.slot, bytes, 0);
    } else {
        const RowId to = change.placeRow(bytes, f::kRowFlagMovedHere, loc.at.page);
        if (loc.moved)
            change.removeRow(loc.at);
        DataPageEditor home = change.dataPage(loc.home.page, true);
        const Bytes pointer = encodeRowPointer(to.page, static_cast<uint8_t>(to.slot));
        if (!home.canReplace(loc.home.slot, pointer.size()))
            throw UnsupportedError("table '" + def.name + "': row " + std::to_string(id.page) + ":" +
                                   std::to_string(id.slot) + " is too short to leave a pointer where it moved");
        home.replace(loc.home.slot, pointer, f::kRowFlagPointer);
        if (!loc.moved)
            change.markRoom(loc.home.page);
    }
    change.updateIndexes(id, &oldRow, &row);
    change.commit();
    if (stored)
        *stored = std::move(row);
}

void Database::deleteRow(const std::string& table, RowId id)
{
    TableChange change(*m_impl, table);
    change.refuseUnencodableIndexes();
    const auto loc = change.locate(id);
    const Bytes oldStored = change.storedRow(loc.at);
    const Row oldRow = change.decode(oldStored, loc.at.page);
    const auto fields = change.longValueFields(oldStored, loc.at.page);
    change.freeLongValues(fields, std::vector<bool>(fields.size(), true));
    if (loc.moved)
        change.removeRow(loc.at);
    change.removeRow(loc.home);
    change.updateIndexes(id, &oldRow, nullptr);
    if (change.rowCount() > 0)
        --change.rowCount();
    change.commit();
}

void Database::sync()
{
    if (m_impl->writer)
        m_impl->writer->sync();
}

} // namespace jet
