// A SELECT bound to its table and planned: every name looked up, every
// literal taken as the type of the column it is compared with, and the way
// to the rows chosen.
//
// The way to the rows: an index when the WHERE has, at its top level (alone
// or ANDed), column = literal on the first column of an index that can be
// encoded (the primary key first, then unique indexes, then the others):
// the entries whose key begins with that column's key are looked up, then
// the whole WHERE is checked on each row read, so the index only narrows.
// Otherwise, with an ORDER BY (and no grouping) whose columns and
// directions are the first columns of an index that holds every row (not an
// ignore-nulls one), the index is walked and the rows come in order, not
// sorted. Otherwise every row is scanned.
//
// Failures: NotFoundError for a column the table lacks (naming both),
// SqlError for a query Jet refuses (a column outside GROUP BY beside an
// aggregate, ORDER BY of something not in a grouped result), and the
// ConstraintError of a literal that the column's type cannot hold.
#pragma once

#include "jet/format/index_key.h"
#include "jet/schema.h"
#include "jet/sql/select_query.h"
#include "jet/value.h"

#include <optional>
#include <string>
#include <vector>

namespace jet::sql {

struct BoundOperand {
    std::optional<size_t> column;   // position in TableDef::columns
    Value constant;                 // when no column
    unsigned scale = 0;             // a Decimal's
};

struct BoundPredicate {
    Predicate::Kind kind = Predicate::Kind::Compare;
    std::vector<BoundPredicate> children;
    BoundOperand left;
    Comparison comparison = Comparison::Equal;
    std::vector<BoundOperand> values;
    std::string pattern;            // Like
    bool negated = false;
};

struct BoundItem {
    Aggregate aggregate = Aggregate::None;
    BoundOperand operand;
    ColumnDef result;               // the result column: name, type, scale
};

struct BoundOrderKey {
    bool fromResult = false;        // a result column (an alias, a grouped query) or a table column
    size_t position = 0;            // in the result row or in TableDef::columns
    bool ascending = true;
    unsigned scale = 0;
};

struct IndexPath {
    const IndexDef* index = nullptr;
    std::vector<IndexKey> prefixes; // the key prefixes looked up; none: the whole index in order
};

struct QueryPlan {
    const TableDef* table = nullptr;
    std::vector<BoundItem> items;
    std::optional<BoundPredicate> where;
    bool grouped = false;           // aggregates or GROUP BY
    std::vector<BoundOperand> groupBy;
    std::vector<BoundOrderKey> orderBy;
    bool orderedByIndex = false;    // the index path gives the ORDER BY order
    std::optional<uint64_t> top;
    std::optional<IndexPath> path;  // none: a scan
    std::string explain;            // "scan T", "index I lookup on C", "index I in order"
};

QueryPlan planSelect(const TableDef& table, const Select& select);

} // namespace jet::sql
