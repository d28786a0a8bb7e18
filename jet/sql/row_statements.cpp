// Row statements through the row writer (see row_statements.h).
#include "jet/sql/row_statements.h"

#include "jet/base/coding.h"
#include "jet/format/collation.h"
#include "jet/db/database_impl.h"
#include "jet/errors.h"
#include "jet/format/format.h"
#include "jet/format/table_def.h"
#include "jet/storage/page_writer.h"
#include "jet/sql/sql_values.h"

#include <algorithm>

namespace jet {
namespace {

// Runs INSERT, UPDATE and DELETE, each inside a RowStatement that keeps the page writer's
// statement open until commit() or destruction. The guard is built first because it may reload the
// schema; only afterwards is the table definition fetched, names turned into column positions and
// literals into values of the column's type. UPDATE and DELETE collect the ids of the matching
// rows before the first write. An exception on the way rolls everything back and refreshes the
// counts in the cached definitions. Field names are resolved here, with the statement's name
// passed in for the error text.
size_t columnPosition(const TableDef& table, const std::string& name, const char* statement)
{
    const auto at = table.findColumn(name);
    if (!at)
        throw NotFoundError("The " + std::string(statement) + " statement names the unknown field '" + name
                            + "' of table '" + table.name + "'");
    return *at;
}

// Texts match when their collation keys are equal, and a text never matches a value of another
// kind. Other values must hold the same alternative to be equal, so the literal has to be
// converted to the column's type beforehand, as selected() does.
bool sameValue(const Value& stored, const Value& wanted)
{
    if (isNull(stored) || isNull(wanted))
        return false;   // = NULL is never true
    if (const auto* a = std::get_if<std::string>(&stored)) {
        const auto* b = std::get_if<std::string>(&wanted);
        return b && textCollationKey(*a) == textCollationKey(*b);
    }
    return stored == wanted;
}

// One statement's change: inner row writes join it (page_writer.h).
class RowStatement {
public:
    //! Takes the writer lock; the schema kept from before is checked
    //! against the file first (another process may have changed it).
    explicit RowStatement(Database& db) : m_db(db), m_writer(implOf(db).pageWriter())
    {
        m_writer.beginStatement();
        try {
            implOf(db).reloadSchemaIfChanged(m_writer);
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the statement
            // has to be ended here.
            m_writer.rollback();
            throw;
        }
    }
    ~RowStatement()
    {
        // Rolling back comes first, so that forgetCounts finds no pending pages. The second test
        // stands apart because a failed inner write may already have ended the statement, and the
        // cached counts need refreshing then too.
        if (m_writer.inStatement())
            m_writer.rollback();
        if (!m_committed)
            forgetCounts();
    }
    RowStatement(const RowStatement&) = delete;
    RowStatement& operator=(const RowStatement&) = delete;

    void commit()
    {
        m_writer.commit();
        // Set only once the writer has returned: a commit that throws leaves it false, and the
        // destructor refreshes the counts.
        m_committed = true;
    }

    //! Rows that the condition selects (all rows without one), read under the writer lock.
    std::vector<RowId> selected(const std::string& table, const std::optional<sql::Condition>& where)
    {
        const TableDef& def = m_db.table(table);
        std::vector<RowId> rows;
        if (!where) {
            m_db.scan(table, [&](RowId id, const Row&) {
                rows.push_back(id);
                return true;
            });
            return rows;
        }
        // Field and literal are resolved once, ahead of the scan, so an unknown field is an error
        // even for a table without rows.
        const size_t column = columnPosition(def, where->column, "WHERE");
        const Value wanted = literalToValue(where->value, def.columns[column]);
        m_db.scan(table, [&](RowId id, const Row& row) {
            if (sameValue(row[column], wanted))
                rows.push_back(id);
            // True asks for the next row, whether this one matched or not.
            return true;
        });
        return rows;
    }

private:
    // The row writes of a dropped statement left their row counts and last
    // autonumbers in the cached definitions; they are read again from the
    // file (the definitions themselves stay, so references to them hold).
    void forgetCounts()
    {
        Database::Impl& db = implOf(m_db);
        // Must precede the reads below, which could otherwise be served from pages cached during
        // the dropped statement.
        db.pager->dropAllCached();
        // Goes through every cached definition, not just that of the statement's table.
        for (auto& [page, definition] : db.definitions) {
            const PageRef image = db.pager->read(page);
            const uint8_t* p = image->data();
            definition->def.rowCount = le::get32(p + tdef::kRowCountOffset);
            definition->def.nextAutoNumber = le::get32(p + tdef::kAutoNumberOffset);
            // The raw bytes kept beside the parsed definition get the same two 4-byte fields, so
            // both forms agree; the size test skips a field that would run past the end of those
            // bytes.
            for (size_t at : {tdef::kRowCountOffset, tdef::kAutoNumberOffset}) {
                if (definition->bytes.size() >= at + 4)
                    std::copy(p + at, p + at + 4, definition->bytes.begin() + long(at));
            }
        }
    }

    Database& m_db;
    PageWriter& m_writer;
    bool m_committed = false;
};

} // namespace

int64_t insertRows(Database& db, const sql::Insert& statement)
{
    RowStatement change(db);
    const TableDef& def = db.table(statement.table);
    std::vector<ColumnValue> values;
    if (statement.columns.empty()) {
        // Without a field list the values go to the columns by position, so the counts must match
        // exactly.
        if (statement.values.size() != def.columns.size())
            throw SqlError("INSERT INTO " + def.name + " gives " + std::to_string(statement.values.size())
                           + " values for " + std::to_string(def.columns.size()) + " columns");
        for (size_t i = 0; i < def.columns.size(); ++i)
            values.emplace_back(i, literalToValue(statement.values[i], def.columns[i]));
    } else {
        for (size_t i = 0; i < statement.columns.size(); ++i) {
            const size_t at = columnPosition(def, statement.columns[i], "INSERT INTO");
            // Repeats are detected by resolved position, not by comparing the names as written.
            for (const auto& v : values) {
                if (v.first == at)
                    throw SqlError("INSERT INTO " + def.name + " names the field '" + statement.columns[i] + "' twice");
            }
            values.emplace_back(at, literalToValue(statement.values[i], def.columns[at]));
        }
    }
    db.insertRow(statement.table, values);
    change.commit();
    return 1;
}

int64_t updateRows(Database& db, const sql::Update& statement)
{
    RowStatement change(db);
    const TableDef& def = db.table(statement.table);
    std::vector<ColumnValue> changes;
    for (const auto& a : statement.assignments) {
        const size_t at = columnPosition(def, a.column, "UPDATE");
        changes.emplace_back(at, literalToValue(a.value, def.columns[at]));
    }
    // The list is complete before any row is written, so a row that is changed cannot turn up
    // again in the scan or alter what the condition selects.
    const std::vector<RowId> rows = change.selected(statement.table, statement.where);
    for (const RowId& id : rows)
        db.updateRow(statement.table, id, changes);
    change.commit();
    return static_cast<int64_t>(rows.size());
}

int64_t deleteRows(Database& db, const sql::Delete& statement)
{
    RowStatement change(db);
    const std::vector<RowId> rows = change.selected(statement.table, statement.where);
    for (const RowId& id : rows)
        db.deleteRow(statement.table, id);
    // Also reached when no row matched; the statement then commits without row writes and returns
    // 0.
    change.commit();
    return static_cast<int64_t>(rows.size());
}

} // namespace jet
