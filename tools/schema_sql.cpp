// The SQL text of a database's tables in one dialect (schema_sql.h). For
// SQLite the tables and indexes are sqlite_schema.h's, the ones `jet
// to-sqlite` makes.
#include "schema_sql.h"
#include "sqlite_schema.h"

#include "jet/database.h"
#include "jet/errors.h"

#include <algorithm>
#include <map>
#include <set>

namespace jettool {

namespace {

// One relationship: the columns of the table that refers, those it refers to.
struct Relationship {
    std::string name;
    std::string table;
    std::string referenced;
    // The position comes first in the pair so that sorting puts the columns in key order.
    std::vector<std::pair<int64_t, std::pair<std::string, std::string>>> columns; // icolumn, (column, referenced)
};

// A column the table lacks, a row too short to reach it and a value that is not text all give an
// empty string, so callers need no checks of their own.
std::string textAt(const jet::Row& row, std::optional<size_t> at)
{
    if (!at || *at >= row.size())
        return {};
    const auto* s = std::get_if<std::string>(&row[*at]);
    return s ? *s : std::string();
}

// Like textAt, with 0 for whatever is missing or not an integer.
int64_t numberAt(const jet::Row& row, std::optional<size_t> at)
{
    if (!at || *at >= row.size())
        return 0;
    const auto* n = std::get_if<int64_t>(&row[*at]);
    return n ? *n : 0;
}

// The relationships between user tables, by the name of the table that refers.
std::map<std::string, std::vector<Relationship>> relationshipsOf(const jet::Database& db)
{
    std::map<std::string, std::vector<Relationship>> byTable;
    const std::vector<std::string> names = db.tableNames();
    const auto isUserTable = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    const char* const kTable = "MSysRelationships";
    // Without this table there are no relationships to report, and the map stays empty.
    if (!db.hasTable(kTable))
        return byTable;
    const jet::TableDef& t = db.table(kTable);
    const auto name = t.findColumn("szRelationship"), object = t.findColumn("szObject"),
               column = t.findColumn("szColumn"), referenced = t.findColumn("szReferencedObject"),
               referencedColumn = t.findColumn("szReferencedColumn"), position = t.findColumn("icolumn");
    std::map<std::string, Relationship> byName;
    db.scan(kTable, [&](jet::RowId, const jet::Row& row) {
        // Each row describes one column pair, and rows with the same szRelationship belong
        // together. A two-column key therefore arrives as two rows that add to one entry, which
        // the first of them creates.
        Relationship& r = byName[textAt(row, name)];
        r.name = textAt(row, name);
        r.table = textAt(row, object);
        r.referenced = textAt(row, referenced);
        r.columns.push_back({numberAt(row, position), {textAt(row, column), textAt(row, referencedColumn)}});
        return true;
    });
    for (auto& [_, r] : byName) {
        // A relationship is dropped if either end is not a user table, since no CREATE TABLE is
        // printed for such a table and the constraint would refer to nothing.
        if (!isUserTable(r.table) || !isUserTable(r.referenced))
            continue;
        // Rows need not arrive in key order: positions 1, 0 are put back as 0, 1.
        std::sort(r.columns.begin(), r.columns.end());
        byTable[r.table].push_back(std::move(r));
    }
    return byTable;
}

// Both lists are built in one loop, so the nth column always faces the nth referenced one: pairs
// (a, x) and (b, y) give (a, b) REFERENCES T (x, y), each name passed through dialectIdentifier.
std::string foreignKey(SqlDialect dialect, const Relationship& r)
{
    std::string from, to;
    for (size_t i = 0; i < r.columns.size(); ++i) {
        from += (i ? ", " : "") + dialectIdentifier(dialect, r.columns[i].second.first);
        to += (i ? ", " : "") + dialectIdentifier(dialect, r.columns[i].second.second);
    }
    return "FOREIGN KEY (" + from + ") REFERENCES " + dialectIdentifier(dialect, r.referenced) + " (" + to + ")";
}

// With order set, each column gets ASC or DESC. It is off for primary keys and for indexes in the
// Access dialect.
std::string keyColumns(SqlDialect dialect, const jet::TableDef& table, const jet::IndexDef& index, bool order)
{
    std::string sql = "(";
    for (size_t i = 0; i < index.columns.size(); ++i) {
        sql += (i ? ", " : "") + dialectIdentifier(dialect, indexedColumn(table, index, index.columns[i]).name);
        if (order)
            sql += index.columns[i].ascending ? " ASC" : " DESC";
    }
    return sql + ")";
}

// notNull holds positions in table.columns, not column numbers. A null key means no PRIMARY KEY
// clause.
std::string createTable(SqlDialect dialect, const jet::TableDef& table, const std::vector<size_t>& notNull,
                        const jet::IndexDef* key)
{
    std::string sql = "CREATE TABLE " + dialectIdentifier(dialect, table.name) + " (";
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const jet::ColumnDef& c = table.columns[i];
        sql += (i ? ", " : "") + dialectIdentifier(dialect, c.name) + ' ' + dialectColumnType(dialect, c);
        if (std::find(notNull.begin(), notNull.end(), i) != notNull.end())
            sql += " NOT NULL";
    }
    if (key)
        sql += ", PRIMARY KEY " + keyColumns(dialect, table, *key, false);
    return sql + ")";
}

void printSqlite(const jet::Database& db, std::ostream& out)
{
    const auto relationships = relationshipsOf(db);
    std::set<std::string> taken;
    const std::vector<std::string> names = db.tableNames();
    // SQLite keeps tables and indexes in one namespace, so all table names are entered before the
    // first index is named, including those of tables printed later.
    for (const auto& name : names)
        taken.insert(sqliteNameKey(name));
    for (const auto& name : names) {
        const jet::TableDef& table = db.table(name);
        std::string sql = sqliteCreateTable(table, notNullColumns(db, table));
        // SQLite's ALTER TABLE cannot add a foreign key to existing columns, so the clauses go
        // inside CREATE TABLE. The statement must end with its parenthesis here: it is removed,
        // the keys are appended and it is put back.
        if (auto it = relationships.find(table.name); it != relationships.end()) {
            sql.pop_back(); // the closing parenthesis
            for (const auto& r : it->second)
                sql += ", " + foreignKey(SqlDialect::Sqlite, r);
            sql += ')';
        }
        out << sql << ";\n";
        for (const auto& index : sqliteCreateIndexes(db.table(name), taken))
            out << index << ";\n";
    }
}

} // namespace

void printSchemaSql(const jet::Database& db, SqlDialect dialect, std::ostream& out)
{
    if (dialect == SqlDialect::Sqlite) {
        printSqlite(db, out);
        return;
    }
    // Filled and consulted for PostgreSQL only.
    std::set<std::string> taken;
    for (const auto& name : db.tableNames()) {
        const std::vector<size_t> notNull = notNullColumns(db, db.table(name));
        const jet::TableDef& table = db.table(name);
        // Must point into table.indexes, because the loop below recognises the key by its address.
        const jet::IndexDef* key = primaryKey(table);
        out << createTable(dialect, table, notNull, key) << ";\n";
        for (const auto& index : table.indexes) {
            // The primary key is already in CREATE TABLE, indexes marked foreignKey are left out,
            // and one without columns would give an empty "()".
            if (&index == key || index.foreignKey || index.columns.empty())
                continue;
            // PostgreSQL's index names are the schema's: "table.index", made unique.
            std::string indexName = dialect == SqlDialect::Postgres ? table.name + "." + index.name : index.name;
            if (dialect == SqlDialect::Postgres) {
                const std::string base = indexName;
                // Counts up until the name is free: if "A.B" is taken, "A.B (2)" is tried, then
                // "A.B (3)". Names are compared by sqliteNameKey, so they must be inserted in that
                // form too.
                for (int n = 2; taken.count(sqliteNameKey(indexName)); ++n)
                    indexName = base + " (" + std::to_string(n) + ")";
                taken.insert(sqliteNameKey(indexName));
            }
            out << (index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") << dialectIdentifier(dialect, indexName)
                << " ON " << dialectIdentifier(dialect, table.name) << ' '
                << keyColumns(dialect, table, index, dialect != SqlDialect::Access) << ";\n";
        }
    }
    // Constraints come after all the tables, since a table may refer to one created later, or two
    // may refer to each other.
    for (const auto& [table, relationships] : relationshipsOf(db)) {
        for (const auto& r : relationships)
            out << "ALTER TABLE " << dialectIdentifier(dialect, table) << " ADD CONSTRAINT "
                << dialectIdentifier(dialect, r.name) << ' ' << foreignKey(dialect, r) << ";\n";
    }
}

} // namespace jettool
