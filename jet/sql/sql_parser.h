// Parser of the Jet SQL statements the engine runs: a recursive descent over
// the tokens of sql_lexer.h into one Statement.
//
//   CREATE TABLE name [( element, ... )]
//       element:  column type [WITH COMPRESSION] [NOT NULL] [[CONSTRAINT name] PRIMARY KEY | UNIQUE]
//               | [CONSTRAINT name] (PRIMARY KEY | UNIQUE) (column, ...)
//   ALTER TABLE name ADD [COLUMN] column type [WITH COMPRESSION] [NOT NULL] [, ...]
//   DROP TABLE name
//   CREATE [UNIQUE] INDEX name ON table (column [ASC|DESC], ...) [WITH PRIMARY]
//   INSERT INTO table [(column, ...)] VALUES (literal, ...)
//   UPDATE table SET column = literal, ... [WHERE column = literal]
//   DELETE [*] FROM table [WHERE column = literal]
//
// Keywords ignore letter case; a name is a plain word or a [bracketed] name;
// a trailing ';' is allowed. Types by their Jet names: see parseType in
// sql_parser.cpp. Names longer than 64 characters, more than 255 columns in a
// statement and bad sizes are refused here, so a Statement is always well
// formed; whether its names exist is for the database to say.
//
// Failures: SqlError for text that does not parse, SchemaError for a
// definition Jet refuses (name too long, size out of range, too many columns).
#pragma once

#include "jet/schema.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace jet::sql {

inline constexpr size_t kMaxNameLength = 64;       // characters
inline constexpr size_t kMaxColumns = 255;
inline constexpr uint16_t kMaxTextLength = 255;     // characters
inline constexpr uint16_t kDefaultTextLength = 255;
inline constexpr uint8_t kMaxDecimalPrecision = 28;
inline constexpr uint8_t kDefaultDecimalPrecision = 18;

struct TypeSpec {
    ColumnType type = ColumnType::Text;
    uint16_t length = 0;        // Text and Binary: characters / bytes
    bool autoIncrement = false; // COUNTER / AUTOINCREMENT
    uint8_t precision = 0;      // DECIMAL only
    uint8_t scale = 0;          // DECIMAL only
    friend bool operator==(const TypeSpec&, const TypeSpec&) = default;
};

struct ColumnSpec {
    std::string name;
    TypeSpec type;
    bool notNull = false;
    bool primaryKey = false;
    bool unique = false;
    std::string keyName;        // CONSTRAINT name of a column-level key, empty when none
    bool compressed = false;    // WITH COMPRESSION (Text and Memo): Unicode compression
    friend bool operator==(const ColumnSpec&, const ColumnSpec&) = default;
};

// A PRIMARY KEY or UNIQUE constraint over one or more columns.
struct KeyConstraint {
    std::string name;           // empty when the statement gave none
    bool primary = false;
    std::vector<std::string> columns;
    friend bool operator==(const KeyConstraint&, const KeyConstraint&) = default;
};

struct Literal {
    enum class Kind { Null, Text, Number, Date, Boolean };
    Kind kind = Kind::Null;
    std::string text;           // Text: the value; Number: the digits as written, with sign
    double days = 0;            // Date: days since 1899-12-30, as Access stores dates
    bool boolean = false;       // Boolean
    friend bool operator==(const Literal&, const Literal&) = default;
};

struct CreateTable {
    std::string table;
    std::vector<ColumnSpec> columns;
    std::vector<KeyConstraint> constraints;
};

struct AlterTableAdd {
    std::string table;
    std::vector<ColumnSpec> columns;
};

struct DropTable {
    std::string table;
};

struct IndexColumnSpec {
    std::string name;
    bool ascending = true;
    friend bool operator==(const IndexColumnSpec&, const IndexColumnSpec&) = default;
};

struct CreateIndex {
    std::string name;
    std::string table;
    bool unique = false;
    bool primary = false;       // WITH PRIMARY
    std::vector<IndexColumnSpec> columns;
};

struct Insert {
    std::string table;
    std::vector<std::string> columns;   // empty: every column in table order
    std::vector<Literal> values;
};

struct Assignment {
    std::string column;
    Literal value;
};

// column = literal
struct Condition {
    std::string column;
    Literal value;
};

struct Update {
    std::string table;
    std::vector<Assignment> assignments;
    std::optional<Condition> where;
};

struct Delete {
    std::string table;
    std::optional<Condition> where;
};

using Statement = std::variant<CreateTable, AlterTableAdd, DropTable, CreateIndex, Insert, Update, Delete>;

//! Parses one statement; throws SqlError or SchemaError (see above).
Statement parseStatement(std::string_view text);

//! Days since 1899-12-30 for the text of a #date# literal: #yyyy-mm-dd#,
//! #m/d/yyyy#, either with a time hh:mm[:ss] [AM|PM], or a time alone.
//! SqlError when the text is no valid date.
double parseDateLiteral(std::string_view text);

} // namespace jet::sql
