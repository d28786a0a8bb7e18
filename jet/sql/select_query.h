// A SELECT over one table, as parsed (select_parser.cpp) and before its
// names are looked up (select_plan.h binds them):
//
//   SELECT [TOP n] * | item [AS alias], ... FROM table
//       [WHERE condition] [GROUP BY column, ...] [ORDER BY name [ASC|DESC], ...]
//   item:      column | literal | COUNT(*) | COUNT|MIN|MAX|SUM|AVG(column)
//   condition: OR of ANDs of [NOT] predicates, parentheses as usual;
//   predicate: operand (= | <> | < | <= | > | >=) operand
//            | operand [NOT] LIKE 'pattern'
//            | operand IS [NOT] NULL
//            | operand [NOT] IN (operand, ...)
//            | operand [NOT] BETWEEN operand AND operand
//   operand:   column | literal
//
// Invariants: a Select always has a table and at least one item (or *); an
// ORDER BY name is a column of the table or an item's alias; offsets are
// byte offsets into the statement, for messages.
#pragma once

#include "jet/sql/sql_parser.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jet::sql {

struct Operand {
    bool isColumn = false;
    std::string column;      // isColumn
    Literal literal;         // otherwise
    size_t offset = 0;
};

enum class Aggregate { None, CountRows, Count, Min, Max, Sum, Avg };

struct SelectItem {
    Aggregate aggregate = Aggregate::None;
    Operand operand;         // the value, or the aggregate's column (none for COUNT(*))
    std::string alias;       // AS name, empty when none
};

enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

struct Predicate {
    enum class Kind { And, Or, Not, Compare, Like, IsNull, In, Between };
    Kind kind = Kind::Compare;
    std::vector<Predicate> children;   // And, Or: two; Not: one
    Operand left;                      // the others
    Comparison comparison = Comparison::Equal;
    std::vector<Operand> values;       // Compare, Like: one; Between: two; In: the list
    bool negated = false;              // NOT LIKE, IS NOT NULL, NOT IN, NOT BETWEEN
};

struct OrderKey {
    std::string name;
    bool ascending = true;
    size_t offset = 0;
};

struct Select {
    bool allColumns = false;           // SELECT *
    std::vector<SelectItem> items;
    std::string table;
    std::optional<Predicate> where;
    std::vector<Operand> groupBy;      // columns
    std::vector<OrderKey> orderBy;
    std::optional<uint64_t> top;
};

//! Parses a SELECT; SqlError naming the place where the text goes wrong.
Select parseSelect(std::string_view text);

//! Whether the statement's first word is SELECT.
bool isSelectStatement(std::string_view text);

} // namespace jet::sql
