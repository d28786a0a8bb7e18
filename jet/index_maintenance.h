// Keeping every real index of one table exact through a row write, inside
// the write's atomic change (page_writer.h). The row writer calls, in order:
// the check for its kind of write (every refusal happens there, before any
// page is changed), then the change itself once the row's place is known.
//
//   IndexMaintenance ix(writer, table, allocatePage);
//   ix.checkInsert(row);            // ConstraintError / UnsupportedError
//   ... write the row, learn its RowId ...
//   ix.insert(id, row);
//
// Invariants:
//  - Every real index holds one entry per row (none for a row whose index
//    columns are all Null when the index ignores Nulls); index pages gained
//    or given up are set in or cleared from the index's usage map and the
//    database's free-page map, so `jet check` finds each index exact.
//  - An index we cannot encode (index_key.h) is never changed: a write that
//    would change it is refused by the check with an UnsupportedError.
//  - A unique or primary index refuses a key it already holds for another
//    row, a primary or required index refuses a Null in its columns, each
//    with a ConstraintError naming the table, the index and the column.
#pragma once

#include "jet/database.h"
#include "jet/index_writer.h"
#include "jet/page_writer.h"
#include "jet/table_def.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace jet {

class IndexMaintenance {
public:
    //! `allocatePage` gives a new page of the file, already taken out of the
    //! free-page map (the row writer's own page allocation).
    IndexMaintenance(PageWriter& writer, const TableDefinition& table, std::function<uint32_t()> allocatePage);

    void checkInsert(const Row& row);
    void checkUpdate(RowId id, const Row& before, const Row& after);
    void checkDelete(const Row& row);

    void insert(RowId id, const Row& row);
    void update(RowId id, const Row& before, const Row& after);
    void remove(RowId id, const Row& row);

private:
    struct Real {
        IndexDef index;              // merged over the logical indexes that share it
        uint32_t usageMapPointer = 0;
        bool encodable = true;
    };
    bool sameIndexValues(const Real& r, const Row& a, const Row& b) const;
    void refuseUnencodable(const Real& r) const;

    PageWriter& m_writer;
    const TableDefinition& m_table;
    std::function<uint32_t()> m_allocate;
    std::vector<Real> m_reals;
};

} // namespace jet
