// Binding and planning a SELECT (see select_plan.h).
#include "jet/sql/select_plan.h"

#include "jet/base/text.h"
#include "jet/errors.h"
#include "jet/format/collation.h"
#include "jet/sql/select_eval.h"
#include "jet/sql/sql_values.h"

namespace jet::sql {
namespace {

// Turns a parsed SELECT into a QueryPlan in one pass over the query, throwing at the first name or
// grouping rule that fails. planSelect drives it. Binder resolves names and literals for items,
// WHERE and GROUP BY, and resultColumn derives what each item yields. The ORDER BY keys come next,
// because they may refer to the finished items, and equalityPath or orderPath then chooses an
// index from usableIndexes. Both work on bound data, so binding has to be complete first. The plan
// keeps pointers into the TableDef, which must stay alive and unmoved while the plan is used.
class Binder {
public:
    explicit Binder(const TableDef& table) : m_table(table) {}

    // Positions in messages count from 1 while offsets count from 0, hence the + 1: a name at the
    // very start of the statement is reported at position 1.
    size_t column(const Operand& o) const
    {
        const auto at = m_table.findColumn(o.column);
        if (!at)
            throw NotFoundError("The SELECT names the unknown field '" + o.column + "' of table '" + m_table.name
                                + "' at position " + std::to_string(o.offset + 1));
        return *at;
    }

    //! A column, or a literal as a value of its own.
    BoundOperand operand(const Operand& o) const
    {
        BoundOperand b;
        if (o.isColumn) {
            b.column = column(o);
            // The scale travels with the operand, so code that holds only the operand needs no
            // second lookup of the column.
            b.scale = m_table.columns[*b.column].scale;
        } else {
            b.constant = literalValue(o.literal);
        }
        return b;
    }

    //! A literal compared with `other`: taken as that column's type.
    BoundOperand operandBeside(const Operand& o, const BoundOperand& other) const
    {
        // Three cases have no type to borrow or need none: a column brings its own, a constant on
        // the other side offers none, and NULL stays NULL whatever the column is.
        if (o.isColumn || !other.column || o.literal.kind == Literal::Kind::Null)
            return operand(o);
        BoundOperand b;
        const ColumnDef& c = m_table.columns[*other.column];
        // The literal is converted once, here, so a value the column cannot hold fails while
        // planning and not at the first row read.
        b.constant = literalToValue(o.literal, c);
        b.scale = c.scale;
        return b;
    }

    // Binds a condition tree depth first into a tree of the same shape. The evaluator and the
    // index choice both work on this bound copy and no longer need the parsed one.
    BoundPredicate predicate(const Predicate& p) const
    {
        BoundPredicate b;
        b.kind = p.kind;
        b.negated = p.negated;
        b.comparison = p.comparison;
        for (const Predicate& child : p.children)
            b.children.push_back(predicate(child));
        // The connectives carry only children; their left and values were never filled by the
        // parser and must not be bound.
        if (p.kind == Predicate::Kind::And || p.kind == Predicate::Kind::Or || p.kind == Predicate::Kind::Not)
            return b;
        // The pattern stays plain text and is not converted to the column's type: LIKE '1*' on a
        // number column could not be read as a number. The values list stays empty for this kind.
        if (p.kind == Predicate::Kind::Like) {
            b.left = operand(p.left);
            b.pattern = p.values.front().literal.text;
            return b;
        }
        // The side that is a column gives the type of a literal on the other.
        b.left = operand(p.left);
        // Points into b itself, which is valid because b.left is not assigned again on the path
        // that uses the pointer.
        const BoundOperand* typed = b.left.column ? &b.left : nullptr;
        // Covers a literal written first, as in 5 < Qty. The right side is bound first to learn
        // its type, then the left is bound again beside it. The sides are not swapped, so the
        // comparison keeps its direction.
        if (!typed && p.kind == Predicate::Kind::Compare && p.values.front().isColumn) {
            BoundOperand right = operand(p.values.front());
            b.left = operandBeside(p.left, right);
            b.values.push_back(std::move(right));
            return b;
        }
        // One value for a comparison, two for BETWEEN, the whole list for IN; IS NULL has none and
        // the loop does nothing. Without a column on the left each value is bound by itself.
        for (const Operand& v : p.values)
            b.values.push_back(typed ? operandBeside(v, *typed) : operand(v));
        return b;
    }

private:
    const TableDef& m_table;
};

// CountRows has no prefix since COUNT(*) has no column to append; resultColumn gives it an Expr
// name instead.
const char* aggregatePrefix(Aggregate a)
{
    switch (a) {
    case Aggregate::Count: return "CountOf";
    case Aggregate::Min: return "MinOf";
    case Aggregate::Max: return "MaxOf";
    case Aggregate::Sum: return "SumOf";
    case Aggregate::Avg: return "AvgOf";
    default: return "";
    }
}

// The result column of an item: its name (the alias, the column's, Access's
// "SumOfX" or "Expr1000") and the type of the values it gives.
ColumnDef resultColumn(const TableDef& table, const SelectItem& item, const BoundItem& bound, int& expressions)
{
    ColumnDef c;
    const ColumnDef* source = bound.operand.column ? &table.columns[*bound.operand.column] : nullptr;
    // These items hand out values of the column itself, so the whole definition is copied, scale
    // included. For Min and Max the copied name is replaced further down.
    if (source && (item.aggregate == Aggregate::None || item.aggregate == Aggregate::Min
                   || item.aggregate == Aggregate::Max)) {
        c = *source;
    } else if (item.aggregate == Aggregate::Count || item.aggregate == Aggregate::CountRows) {
        c.type = ColumnType::Long;
    } else if (item.aggregate == Aggregate::Sum && source
               && (source->type == ColumnType::Byte || source->type == ColumnType::Integer
                   || source->type == ColumnType::Long || source->type == ColumnType::Money)) {
        // Sums of whole numbers are given as Long and sums of Money stay Money. A sum over any
        // other column type, and every Avg, is a Double: SUM of a Byte column is Long, AVG of the
        // same column is Double.
        c.type = source->type == ColumnType::Money ? ColumnType::Money : ColumnType::Long;
    } else if (item.aggregate == Aggregate::Sum || item.aggregate == Aggregate::Avg) {
        c.type = ColumnType::Double;
    } else {
        // Only a bare literal gets here, so the type follows from the kind of value held. Whatever
        // the chain does not list, NULL included, is given as Double.
        const Value& v = bound.operand.constant;
        c.type = std::holds_alternative<std::string>(v)  ? ColumnType::Text
               : std::holds_alternative<DateTime>(v)     ? ColumnType::DateTime
               : std::holds_alternative<bool>(v)         ? ColumnType::Boolean
               : std::holds_alternative<int64_t>(v)      ? ColumnType::Long
                                                         : ColumnType::Double;
    }
    // An alias wins over everything. The counter moves only when a name is made up: COUNT(*), 5 AS
    // x, 7 gives Expr1000, x, Expr1001. A plain column matches none of the branches and keeps the
    // name copied with its definition.
    if (!item.alias.empty())
        c.name = item.alias;
    else if (source && item.aggregate != Aggregate::None)
        c.name = aggregatePrefix(item.aggregate) + source->name;
    else if (!source)
        c.name = "Expr" + std::to_string(1000 + expressions++);
    return c;
}

// The column has to be on the left and a non-null constant on the right. The kind is tested first
// because values.front() needs a value to be there, which a comparison has.
bool isTopLevelEquality(const BoundPredicate& p)
{
    return p.kind == Predicate::Kind::Compare && p.comparison == Comparison::Equal && p.left.column
        && !p.values.front().column && !isNull(p.values.front().constant);
}

// Descends through And only. An equality below Or or Not need not hold for a matching row, so
// looking it up would lose rows. The collected pointers refer into the WHERE tree, which must not
// change meanwhile.
void collectEqualities(const BoundPredicate& p, std::vector<const BoundPredicate*>& out)
{
    if (p.kind == Predicate::Kind::And) {
        for (const BoundPredicate& c : p.children)
            collectEqualities(c, out);
    } else if (isTopLevelEquality(p)) {
        out.push_back(&p);
    }
}

// Indexes the planner may use, the primary key first, then unique ones.
std::vector<const IndexDef*> usableIndexes(const TableDef& table)
{
    std::vector<const IndexDef*> result;
    // Three passes, one per rank, keep the table's own order among indexes of equal rank.
    for (int rank = 0; rank < 3; ++rank) {
        for (const IndexDef& index : table.indexes) {
            const int r = index.primary ? 0 : index.unique ? 1 : 2;
            // An index without a first page, of a foreign key, without columns or with keys that
            // cannot be encoded is left out, so callers may use columns.front() unchecked.
            if (r == rank && index.firstPage != 0 && !index.foreignKey && !index.columns.empty()
                && index.encodable && indexEncodable(table, index))
                result.push_back(&index);
        }
    }
    return result;
}

std::optional<IndexPath> equalityPath(const TableDef& table, const BoundPredicate& where, std::string& explain)
{
    std::vector<const BoundPredicate*> equalities;
    collectEqualities(where, equalities);
    // The index loop is the outer one, so the rank of the index decides and not the order of
    // conditions in the WHERE: with City = 'X' AND Id = 5 and a primary key on Id, Id is looked
    // up.
    for (const IndexDef* index : usableIndexes(table)) {
        const size_t first = indexColumnPosition(table, index->columns.front());
        for (const BoundPredicate* eq : equalities) {
            if (*eq->left.column != first)
                continue;
            const ColumnDef& column = table.columns[first];
            const Value& value = eq->values.front().constant;
            // Built anew for each attempt, so a prefix added before an encoding failure is dropped
            // with it.
            IndexPath path{index, {}};
            try {
                // The key is built under both SharpS variants, and the second is kept only if it
                // differs. A value whose two keys agree is looked up once and its rows are not
                // read twice.
                for (SharpS variant : {SharpS::Standard, SharpS::OnePosition}) {
                    IndexKey key;
                    appendColumnKey(column, index->columns.front().ascending, value, key, variant);
                    if (path.prefixes.empty() || path.prefixes.front() != key)
                        path.prefixes.push_back(std::move(key));
                }
            } catch (const UnsupportedError&) {
                continue; // a text the keys cannot hold: scanned instead
            }
            explain = "index " + index->name + " lookup on " + column.name;
            return path;
        }
    }
    return std::nullopt;
}

std::optional<IndexPath> orderPath(const TableDef& table, const std::vector<BoundOrderKey>& order, std::string& explain)
{
    // A result column has no place in a table index, so one such key rules out every index.
    for (const BoundOrderKey& key : order) {
        if (key.fromResult)
            return std::nullopt;
    }
    for (const IndexDef* index : usableIndexes(table)) {
        // An index that leaves out nulls would lose rows when walked, and one with fewer columns
        // than the ORDER BY cannot settle the order.
        if (index->ignoreNulls || index->columns.size() < order.size())
            continue;
        bool matches = true;
        // The ORDER BY must be a leading part of the index, directions included. ORDER BY a, b
        // fits an index on (a, b, c) but not one on (b, a), nor one with a descending.
        for (size_t i = 0; i < order.size() && matches; ++i)
            matches = indexColumnPosition(table, index->columns[i]) == order[i].position
                   && index->columns[i].ascending == order[i].ascending;
        if (matches) {
            explain = "index " + index->name + " in order";
            return IndexPath{index, {}};
        }
    }
    return std::nullopt;
}

} // namespace

// Works through the items, WHERE, GROUP BY and ORDER BY in that order, then picks the way to the
// rows. The grouping check needs both the items and the GROUP BY list, so it stands after them.
QueryPlan planSelect(const TableDef& table, const Select& select)
{
    const Binder bind(table);
    QueryPlan plan;
    plan.table = &table;
    plan.top = select.top;
    int expressions = 0;
    if (select.allColumns) {
        for (size_t i = 0; i < table.columns.size(); ++i) {
            BoundItem item;
            item.operand.column = i;
            item.operand.scale = table.columns[i].scale;
            item.result = table.columns[i];
            plan.items.push_back(std::move(item));
        }
    }
    for (const SelectItem& item : select.items) {
        BoundItem b;
        b.aggregate = item.aggregate;
        // COUNT(*) has no operand to bind; its bound operand stays without a column.
        if (item.aggregate != Aggregate::CountRows)
            b.operand = bind.operand(item.operand);
        b.result = resultColumn(table, item, b, expressions);
        // A single aggregate makes the whole query grouped, even with no GROUP BY.
        plan.grouped = plan.grouped || item.aggregate != Aggregate::None;
        plan.items.push_back(std::move(b));
    }
    if (select.where)
        plan.where = bind.predicate(*select.where);
    for (const Operand& g : select.groupBy)
        plan.groupBy.push_back(bind.operand(g));
    plan.grouped = plan.grouped || !plan.groupBy.empty();
    if (plan.grouped) {
        if (select.allColumns)
            throw SqlError("SELECT * cannot be grouped: name the grouped columns and aggregates");
        // Aggregates and literals may stand freely; a plain column must be listed. SELECT City,
        // COUNT(*) is refused without GROUP BY City.
        for (const BoundItem& item : plan.items) {
            if (item.aggregate != Aggregate::None || !item.operand.column)
                continue;
            bool listed = false;
            for (const BoundOperand& g : plan.groupBy)
                listed = listed || g.column == item.operand.column;
            if (!listed)
                throw SqlError("The field '" + table.columns[*item.operand.column].name
                               + "' is neither grouped (GROUP BY) nor inside an aggregate function");
        }
    }
    for (const OrderKey& key : select.orderBy) {
        BoundOrderKey b;
        b.ascending = key.ascending;
        bool found = false;
        // A result column by its name (an alias), in a grouped query the
        // only kind there is; else a column of the table.
        if (plan.grouped || !table.findColumn(key.name)) {
            for (size_t i = 0; i < plan.items.size() && !found; ++i) {
                if (namesEqual(plan.items[i].result.name, key.name)) {
                    b.fromResult = true;
                    b.position = i;
                    b.scale = plan.items[i].result.scale;
                    found = true;
                }
            }
        }
        if (!found && plan.grouped)
            throw SqlError("ORDER BY names '" + key.name + "', which is not a column of the grouped result");
        if (!found) {
            // Goes through the binder for its NotFoundError, which names the position of the key
            // in the statement.
            b.position = bind.column(Operand{true, key.name, {}, key.offset});
            b.scale = table.columns[b.position].scale;
        }
        plan.orderBy.push_back(b);
    }
    // The scan is the default text; the path functions overwrite it only when they succeed.
    plan.explain = "scan " + table.name;
    if (plan.where)
        plan.path = equalityPath(table, *plan.where, plan.explain);
    // An equality lookup takes precedence, and orderedByIndex then stays false so the rows are
    // still sorted. Grouped results are excluded because the order of table rows is not the order
    // of groups.
    if (!plan.path && !plan.grouped && !plan.orderBy.empty()) {
        plan.path = orderPath(table, plan.orderBy, plan.explain);
        plan.orderedByIndex = plan.path.has_value();
    }
    return plan;
}

} // namespace jet::sql
