// The system tables of a new Jet 4 database, as the Jet engine itself
// creates them (checked against an empty database made through Jet's own
// catalog interface and one Access made, both in the corpus): MSysObjects
// (the catalog), MSysACEs (permissions), MSysQueries and MSysRelationships,
// with their columns in stored order, their indexes, and the catalog and
// permission rows of a database that holds nothing else.
#pragma once

#include "jet/schema.h"
#include "jet/value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jet::systables {

struct Column {
    const char* name;
    ColumnType type;
    uint16_t number;
    uint16_t varIndex;
    uint8_t flags;          // tdef column flags
    uint16_t fixedOffset;
    uint16_t length;
};

struct Index {
    const char* name;
    std::vector<uint16_t> columns;   // column numbers, all ascending
    uint8_t realFlags;               // real index flags
    bool primary;
    uint32_t logicalNumber;
};

struct Table {
    const char* name;
    uint32_t definitionPage;         // also its catalog Id
    std::vector<Column> columns;     // in stored order
    std::vector<Index> indexes;      // in stored order of the real indexes
    std::vector<uint16_t> logicalOrder;  // stored order of the logical indexes (positions in indexes)
};

//! MSysObjects, MSysACEs, MSysQueries, MSysRelationships, in page order (2 to 5).
const std::vector<Table>& tables();

// Catalog ids and parents of the objects every database has.
inline constexpr int64_t kRootContainer = 0x0F000000;
inline constexpr int64_t kTablesContainer = 0x0F000001;
inline constexpr int64_t kDatabasesContainer = 0x0F000002;
inline constexpr int64_t kRelationshipsContainer = 0x0F000003;
inline constexpr int64_t kDatabaseObject = 0x10000000;   // MSysDb
inline constexpr int64_t kSystemObjectFlags = -2147483648LL; // 0x80000000
inline constexpr int kTypeTable = 1;
inline constexpr int kTypeDatabase = 2;
inline constexpr int kTypeContainer = 3;

struct CatalogRow {
    int64_t id;
    int64_t parent;
    const char* name;
    int type;
    Bytes owner;
};

struct AceRow {
    int64_t objectId;
    Bytes sid;
    int64_t rights;
    bool inheritable;
};

//! The catalog rows of an empty database, in the order Jet writes them.
std::vector<CatalogRow> catalogRows();
//! Its permission rows (the accounts of the default workgroup).
std::vector<AceRow> aceRows();

} // namespace jet::systables
