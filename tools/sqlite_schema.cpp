// The SQL text of a table in SQLite (sqlite_schema.h). Names only: values
// never pass through here.
#include "sqlite_schema.h"

#include "jet/database.h"
#include "jet/errors.h"

#include <algorithm>

namespace jettool {

namespace {

std::string keyColumns(const jet::TableDef& table, const jet::IndexDef& index)
{
    std::string sql = "(";
    for (size_t i = 0; i < index.columns.size(); ++i) {
        if (i)
            sql += ", ";
        sql += sqliteIdentifier(indexedColumn(table, index, index.columns[i]).name);
        sql += index.columns[i].ascending ? " ASC" : " DESC";
    }
    return sql + ")";
}

// The column a single ascending Long autonumber key names (the one form
// SQLite can make its rowid), or null.
const jet::ColumnDef* rowidColumn(const jet::TableDef& table, const jet::IndexDef* key)
{
    if (!key || key->columns.size() != 1 || !key->columns[0].ascending)
        return nullptr;
    const jet::ColumnDef& c = indexedColumn(table, *key, key->columns[0]);
    return c.type == jet::ColumnType::Long && c.autoNumber ? &c : nullptr;
}

} // namespace

const jet::ColumnDef& indexedColumn(const jet::TableDef& table, const jet::IndexDef& index,
                                    const jet::IndexColumn& key)
{
    for (const auto& c : table.columns) {
        if (c.number == key.columnNumber)
            return c;
    }
    throw jet::CorruptError("table \"" + table.name + "\": index \"" + index.name + "\" names column number " +
                            std::to_string(key.columnNumber) + ", which the table does not have");
}

const jet::IndexDef* primaryKey(const jet::TableDef& table)
{
    for (const auto& index : table.indexes) {
        if (index.primary && !index.columns.empty())
            return &index;
    }
    return nullptr;
}

std::string sqliteIdentifier(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted.push_back(c);
        if (c == '"')
            quoted.push_back('"');
    }
    return quoted + '"';
}

std::string sqliteNameKey(std::string_view name)
{
    std::string key(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

const char* sqliteColumnType(jet::ColumnType type)
{
    switch (type) {
    case jet::ColumnType::Boolean:
    case jet::ColumnType::Byte:
    case jet::ColumnType::Integer:
    case jet::ColumnType::Long:
        return "INTEGER";
    case jet::ColumnType::Single:
    case jet::ColumnType::Double:
        return "REAL";
    case jet::ColumnType::Binary:
    case jet::ColumnType::Ole:
        return "BLOB";
    case jet::ColumnType::Money:
    case jet::ColumnType::DateTime:
    case jet::ColumnType::Text:
    case jet::ColumnType::Memo:
    case jet::ColumnType::Guid:
    case jet::ColumnType::Numeric:
        return "TEXT";
    }
    return "BLOB"; // a type the engine does not name: no affinity, values kept as bound
}

std::string sqliteCreateTable(const jet::TableDef& table, const std::vector<size_t>& notNull)
{
    const jet::IndexDef* key = primaryKey(table);
    const jet::ColumnDef* rowid = rowidColumn(table, key);
    std::string sql = "CREATE TABLE " + sqliteIdentifier(table.name) + " (";
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const jet::ColumnDef& c = table.columns[i];
        if (i)
            sql += ", ";
        sql += sqliteIdentifier(c.name);
        sql += ' ';
        sql += sqliteColumnType(c.type);
        if (&c == rowid)
            sql += " PRIMARY KEY";
        if (std::find(notNull.begin(), notNull.end(), i) != notNull.end())
            sql += " NOT NULL";
    }
    if (key && !rowid)
        sql += ", PRIMARY KEY " + keyColumns(table, *key);
    return sql + ")";
}

std::vector<std::string> sqliteCreateIndexes(const jet::TableDef& table, std::set<std::string>& taken)
{
    const jet::IndexDef* key = primaryKey(table);
    std::vector<std::string> statements;
    for (const auto& index : table.indexes) {
        if (&index == key || index.foreignKey || index.columns.empty())
            continue;
        const std::string base = table.name + "." + index.name;
        std::string name = base;
        for (int n = 2; taken.count(sqliteNameKey(name)); ++n)
            name = base + " (" + std::to_string(n) + ")";
        taken.insert(sqliteNameKey(name));
        statements.push_back(std::string(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                             sqliteIdentifier(name) + " ON " + sqliteIdentifier(table.name) + " " +
                             keyColumns(table, index));
    }
    return statements;
}

std::string sqliteInsert(const jet::TableDef& table)
{
    std::string sql = "INSERT INTO " + sqliteIdentifier(table.name) + " (";
    std::string parameters;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        sql += (i ? ", " : "") + sqliteIdentifier(table.columns[i].name);
        parameters += i ? ", ?" : "?";
    }
    return sql + ") VALUES (" + parameters + ")";
}

// The columns to make NOT NULL: those that must have a value (the column's
// flag, or its Required property) and have one in every row. Access does not
// look at the rows already there when Required is set, so a file may hold a
// Null in such a column; the copy keeps the row and leaves NOT NULL off that
// column. Only tables with such columns are read for it, until each has
// shown a Null.
std::vector<size_t> notNullColumns(const jet::Database& source, const jet::TableDef& table)
{
    std::vector<size_t> columns = source.requiredColumns(table.name);
    for (size_t i = 0; i < table.columns.size(); ++i) {
        if (!table.columns[i].nullable && std::find(columns.begin(), columns.end(), i) == columns.end())
            columns.push_back(i);
    }
    if (columns.empty())
        return columns;
    source.scan(table.name, [&](jet::RowId, const jet::Row& row) {
        std::erase_if(columns, [&](size_t i) { return i >= row.size() || jet::isNull(row[i]); });
        return !columns.empty();
    });
    std::sort(columns.begin(), columns.end());
    return columns;
}

} // namespace jettool
