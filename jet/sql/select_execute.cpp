// Database::query: a SELECT parsed (select_query.h), planned
// (select_plan.h) and run: rows from a scan or an index, the WHERE, then
// grouping and aggregates, the ORDER BY (unless the index gave it) and TOP.
// Only reads: nothing here takes the writer lock or writes a page.
#include "jet/database.h"

#include "jet/db/database_impl.h"
#include "jet/errors.h"
#include "jet/sql/select_eval.h"
#include "jet/sql/select_filter.h"
#include "jet/sql/select_plan.h"
#include "jet/sql/select_query.h"
#include "jet/table/index_scan.h"

#include <algorithm>
#include <map>

namespace jet {
namespace {

using namespace sql;

// Every row the plan's way to them gives, with the WHERE applied.
class RowSource {
public:
    // Only references are kept, so the database and the plan must outlive this object.
    RowSource(const Database& db, const QueryPlan& plan) : m_db(db), m_plan(plan) {}

    // Counts rows before the WHERE, so it can exceed the number visited. It has its final value
    // once run() returns.
    uint64_t rowsRead() const { return m_read; }

    void run(const std::function<bool(const Row&)>& visit)
    {
        // A row the WHERE rejects answers true, meaning go on; only the visitor's own false stops
        // the reading.
        auto filtered = [&](const Row& row) { return !m_plan.where || selects(*m_plan.where, row) ? visit(row) : true; };
        const std::string& table = m_plan.table->name;
        if (!m_plan.path) {
            m_db.scan(table, [&](RowId, const Row& row) {
                ++m_read;
                return filtered(row);
            });
            return;
        }
        const IndexPath& path = *m_plan.path;
        const Pager& pager = *implOf(m_db).pager;
        const IndexPageReader read = [&pager](uint32_t page) { return pager.read(page); };
        const uint32_t root = path.index->firstPage;
        const uint32_t tablePage = m_plan.table->definitionPage;
        // Without prefixes the whole index is walked and rows are visited in the order the walk
        // meets them, with no sorting here.
        if (path.prefixes.empty()) {
            walkIndex(read, root, tablePage, m_db.path(), {}, [&](KeyView, RowId id) {
                ++m_read;
                return filtered(m_db.readRow(table, id));
            });
            return;
        }
        // Row ids are gathered from all prefixes before any row is read, because two prefixes can
        // lead to the same row and it must be visited once.
        std::vector<RowId> ids;
        for (const IndexKey& prefix : path.prefixes) {
            walkIndex(read, root, tablePage, m_db.path(), prefix, [&](KeyView key, RowId id) {
                // The first key that does not begin with the prefix ends this prefix's walk. The
                // size test comes first so that std::equal does not read past a shorter key.
                if (key.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), key.begin()))
                    return false;
                ids.push_back(id);
                return true;
            });
        }
        // std::unique drops only neighbours, so equal ids must be sorted together first. Rows then
        // come by page and slot, not in index order.
        std::sort(ids.begin(), ids.end(),
                  [](RowId a, RowId b) { return a.page != b.page ? a.page < b.page : a.slot < b.slot; });
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (const RowId& id : ids) {
            ++m_read;
            if (!filtered(m_db.readRow(table, id)))
                return;
        }
    }

private:
    const Database& m_db;
    const QueryPlan& m_plan;
    uint64_t m_read = 0;
};

// One aggregate over the rows of a group.
class Accumulator {
public:
    // Keeps a reference to the plan's item, which must outlive it.
    explicit Accumulator(const BoundItem& item) : m_item(item) {}

    void add(const Row& row)
    {
        // COUNT(*) counts the row itself, so it leaves before an operand is looked at and before
        // Nulls are skipped.
        if (m_item.aggregate == Aggregate::CountRows) {
            ++m_count;
            return;
        }
        const ScaledValue v = operandValue(m_item.operand, row);
        if (isNull(v.value))
            return;   // aggregates skip Nulls
        ++m_count;
        switch (m_item.aggregate) {
        case Aggregate::Min:
            // A Null extreme means no value so far. It needs its own test: orderValues() puts Null
            // lowest, so nothing would ever come below it and MIN would stay Null. Both values
            // come from the same operand, so they share v's scale.
            if (isNull(m_extreme) || orderValues(v, {m_extreme, v.scale}) < 0)
                m_extreme = v.value;
            break;
        case Aggregate::Max:
            if (isNull(m_extreme) || orderValues(v, {m_extreme, v.scale}) > 0)
                m_extreme = v.value;
            break;
        case Aggregate::Sum:
        case Aggregate::Avg:
            // Whole numbers and currency are added as integers to stay exact. Currency adds its
            // ten-thousandths, so 1.5 adds 15000, and a Yes adds -1: three of them sum to -3.
            if (m_item.result.type == ColumnType::Long || m_item.result.type == ColumnType::Money) {
                const int64_t n = std::holds_alternative<Currency>(v.value) ? std::get<Currency>(v.value).scaled
                                : std::holds_alternative<bool>(v.value)     ? (std::get<bool>(v.value) ? -1 : 0)
                                                                            : std::get<int64_t>(v.value);
                // The builtin returns true when the sum does not fit in 64 bits, so the query
                // fails rather than giving a wrapped total.
                if (__builtin_add_overflow(m_whole, n, &m_whole))
                    throw ConstraintError("Overflow: the SUM of '" + m_item.result.name + "' is too large");
            } else {
                m_sum += numericValue(v);
            }
            break;
        default:
            break;
        }
    }

    Value result() const
    {
        switch (m_item.aggregate) {
        case Aggregate::CountRows:
        case Aggregate::Count: return m_count;
        case Aggregate::Min:
        case Aggregate::Max: return m_extreme;
        case Aggregate::Sum:
            // No value other than Null was seen. SUM and AVG are then Null, where COUNT gives 0;
            // for AVG this also keeps the division from a zero count.
            if (m_count == 0)
                return Null{};
            if (m_item.result.type == ColumnType::Money)
                return Currency{m_whole};
            if (m_item.result.type == ColumnType::Long)
                return m_whole;
            return static_cast<double>(m_sum);
        case Aggregate::Avg:
            if (m_count == 0)
                return Null{};
            return static_cast<double>(m_sum / static_cast<long double>(m_count));
        default: return Null{};
        }
    }

private:
    const BoundItem& m_item;
    int64_t m_count = 0;
    int64_t m_whole = 0;      // a SUM of whole numbers or currency
    long double m_sum = 0;    // any other SUM, and AVG
    Value m_extreme;          // MIN, MAX
};

// Holds one accumulator per item of the SELECT list, at the same position, plain columns included;
// groupedRows() relies on matching positions.
struct Group {
    Row first;                // the group's first row: its grouped columns
    std::vector<Accumulator> aggregates;
};

Row project(const QueryPlan& plan, const Row& row)
{
    Row out;
    out.reserve(plan.items.size());
    for (const BoundItem& item : plan.items)
        out.push_back(operandValue(item.operand, row).value);
    return out;
}

// Result rows with the values they are ordered by.
struct Ordered {
    Row keys;
    Row result;
};

// Expects keys[i] of each row to belong to plan.orderBy[i]. The sort is stable, so ties keep the
// order they came in, and with no ORDER BY nothing moves.
void sortRows(const QueryPlan& plan, std::vector<Ordered>& rows)
{
    std::stable_sort(rows.begin(), rows.end(), [&](const Ordered& a, const Ordered& b) {
        for (size_t i = 0; i < plan.orderBy.size(); ++i) {
            const BoundOrderKey& key = plan.orderBy[i];
            const int c = orderValues({a.keys[i], key.scale}, {b.keys[i], key.scale});
            if (c != 0)
                return key.ascending ? c < 0 : c > 0;
        }
        return false;
    });
}

// A key is taken either from the result or from the source row; the second lets a SELECT order by
// a column it does not list.
Row orderKeys(const QueryPlan& plan, const Row& source, const Row& result)
{
    Row keys;
    for (const BoundOrderKey& key : plan.orderBy)
        keys.push_back(key.fromResult ? result[key.position] : source[key.position]);
    return keys;
}

// Runs the source to its end, feeding each row to its group's accumulators, then builds one result
// row per group. Groups are found through their appendGroupKey() bytes, so texts differing only in
// letter case share one.
std::vector<Ordered> groupedRows(const QueryPlan& plan, RowSource& source)
{
    // Maps to a position in groups rather than a pointer, since the vector moves its elements as
    // it grows.
    std::map<std::string, size_t> byKey;
    std::vector<Group> groups;
    std::vector<std::string> keys;
    auto newGroup = [&](const Row& first) {
        Group g{first, {}};
        for (const BoundItem& item : plan.items)
            g.aggregates.emplace_back(item);
        groups.push_back(std::move(g));
    };
    // The sole group exists before any row is read, so COUNT(*) over an empty table still gives a
    // row with 0.
    if (plan.groupBy.empty())
        newGroup(Row(plan.table->columns.size()));   // one row even over no rows
    source.run([&](const Row& row) {
        size_t at = 0;
        if (!plan.groupBy.empty()) {
            std::string key;
            for (const BoundOperand& g : plan.groupBy)
                appendGroupKey(operandValue(g, row), key);
            // groups.size() is the position the next group will get. For a known key emplace
            // changes nothing and `it` leads to the earlier position.
            const auto [it, added] = byKey.emplace(std::move(key), groups.size());
            if (added)
                newGroup(row);
            at = it->second;
        }
        for (Accumulator& a : groups[at].aggregates)
            a.add(row);
        return true;
    });
    std::vector<Ordered> rows;
    for (const Group& g : groups) {
        Ordered o;
        // A plain column is read from the group's first row, an aggregate from the accumulator at
        // the same position.
        for (size_t i = 0; i < plan.items.size(); ++i)
            o.result.push_back(plan.items[i].aggregate == Aggregate::None ? operandValue(plan.items[i].operand, g.first).value
                                                                          : g.aggregates[i].result());
        // The keys hold the grouped columns just for the sort below; afterwards they are replaced
        // by those of the ORDER BY.
        for (const BoundOperand& g2 : plan.groupBy)
            o.keys.push_back(operandValue(g2, g.first).value);
        rows.push_back(std::move(o));
    }
    // Groups come in the order of their grouped columns, as Jet gives them.
    std::stable_sort(rows.begin(), rows.end(), [&](const Ordered& a, const Ordered& b) {
        for (size_t i = 0; i < plan.groupBy.size(); ++i) {
            const int c = orderValues({a.keys[i], plan.groupBy[i].scale}, {b.keys[i], plan.groupBy[i].scale});
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    // A group has no single source row, so the result stands in for both and each key position
    // counts in the result.
    for (Ordered& o : rows)
        o.keys = orderKeys(plan, o.result, o.result);
    return rows;
}

} // namespace

bool Database::isQuery(const std::string& text) { return isSelectStatement(text); }

// Parsing and planning come first, so their errors are thrown before the header is called. The
// header is called once, even if no row follows; `row` returns false to stop.
QueryStats Database::query(const std::string& text, const std::function<void(const std::vector<ColumnDef>&)>& header,
                           const std::function<bool(const Row&)>& row) const
{
    if (!isSelectStatement(text))
        throw SqlError("Database::query() runs SELECT statements only: run other statements through execute()");
    const Select select = parseSelect(text);
    const QueryPlan plan = planSelect(table(select.table), select);
    std::vector<ColumnDef> columns;
    for (const BoundItem& item : plan.items)
        columns.push_back(item.result);
    header(columns);

    RowSource source(*this, plan);
    // Without a TOP the limit is one no count of rows will reach.
    const uint64_t limit = plan.top.value_or(UINT64_MAX);
    uint64_t given = 0;
    if (!plan.grouped && (plan.orderBy.empty() || plan.orderedByIndex)) {
        // Rows go out as they come: TOP stops the reading.
        if (limit > 0) {
            // The row is handed over before it is counted: with TOP 2 the second makes given 2,
            // and 2 < 2 stops the reading. A limit of 0 must therefore not get here.
            source.run([&](const Row& r) { return row(project(plan, r)) && ++given < limit; });
        }
        return QueryStats{plan.explain, source.rowsRead()};
    }
    std::vector<Ordered> rows;
    if (plan.grouped) {
        rows = groupedRows(plan, source);
    } else {
        // Every row has to be read and kept, as the last one may sort first; TOP applies only
        // after the sort.
        source.run([&](const Row& r) {
            Ordered o;
            o.result = project(plan, r);
            o.keys = orderKeys(plan, r, o.result);
            rows.push_back(std::move(o));
            return true;
        });
    }
    sortRows(plan, rows);
    for (const Ordered& o : rows) {
        // Here the limit is tested before the row is handed over, so TOP 0 gives none.
        if (given++ >= limit || !row(o.result))
            break;
    }
    return QueryStats{plan.explain, source.rowsRead()};
}

} // namespace jet
