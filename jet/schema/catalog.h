// The catalog: the objects MSysObjects lists (its definition is on page 2),
// reduced to what the engine needs about tables.
//
// Catalog rows (MSysObjects, Jet 4; checked against the corpus):
//   Id     Long: for a table, its definition page in the low 24 bits
//   Type   Integer: 1 local table, 6 linked table, 4 linked ODBC source;
//          the high bit (0x80) is a flag, masked off
//   Flags  Long: 0x80000000 or 0x00000002 set on system objects
//   Name   Text; a name starting with "MSys" is a system object too
#pragma once

#include "jet/storage/pager.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace jet {

namespace format {
inline constexpr uint32_t kCatalogTableDefPage = 2; // MSysObjects' definition
inline constexpr uint32_t kObjectIdPageMask = 0x00FFFFFF;
inline constexpr int kObjectTypeMask = 0x7F;
inline constexpr int kObjectTypeTable = 0x01;
inline constexpr int kObjectTypeLinkedTable = 0x06;
inline constexpr int kObjectTypeLinkedOdbc = 0x04;
inline constexpr uint32_t kObjectFlagSystem = 0x80000000u;
inline constexpr uint32_t kObjectFlagAltSystem = 0x00000002u;
} // namespace format

struct CatalogEntry {
    std::string name;
    int32_t id = 0;
    int type = 0;              // MSysObjects.Type with the high bit masked off
    uint32_t flags = 0;        // MSysObjects.Flags
    uint32_t definitionPage = 0; // id & 0xFFFFFF for tables
    bool system = false;       // a system flag is set, or the name starts with MSys
    bool linked = false;       // a table in another database (or an ODBC source)
    int sourcePage = -1;       // position in Catalog::pages of the page its row was read from; -1 if not read
    uint16_t sourceSlot = 0;   // the row's slot on that page
    bool isTable() const;      // a local table (user or system)
    bool isUserTable() const;  // a local table that is neither system nor linked
};

// A data page of MSysObjects as it was read, to tell later whether the file
// still holds those bytes (the rows on it unchanged).
struct CatalogPage {
    uint32_t number = 0;
    std::vector<uint8_t> image;
};

struct Catalog {
    std::vector<CatalogEntry> entries; // in catalog (physical) order
    // MSysObjects' definition pages, then the data pages the entries were
    // read from, each as it was read.
    std::vector<CatalogPage> pages;

    //! Local tables (user and system) by name, letter case ignored; nullptr if none.
    const CatalogEntry* findTable(const std::string& name) const;
    std::vector<std::string> userTableNames() const;

    //! Builds the by-name lookup of local tables; call after changing entries.
    void indexTables();

private:
    std::unordered_map<std::string, size_t> m_tablesByFoldedName; // positions in entries
    size_t m_indexedEntries = 0;                                  // entries.size() when indexed
};

Catalog readCatalog(const Pager& pager);

} // namespace jet
