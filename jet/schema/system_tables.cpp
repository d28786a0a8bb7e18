// The system tables of a new database (see system_tables.h). Column flags:
// 0x10 marks a column the engine maintains and hides, 0x20 one that holds
// an account's security identifier; 0x01 fixed, 0x02 nullable.
#include "jet/schema/system_tables.h"

namespace jet::systables {
namespace {

// Supplies the fixed contents of a new database's system tables as plain data. tables gives the
// definitions, catalogRows the objects to list in MSysObjects, and aceRows the permission rows for
// those same objects. The three are tied together by object ids, so a change to an id in one has
// to be repeated in the others.
constexpr uint8_t kFixed = 0x13;     // fixed, nullable, engine-maintained
constexpr uint8_t kVariable = 0x12;  // variable, nullable, engine-maintained
// Made up of 0x20, 0x10 and 0x02. The fixed bit 0x01 is absent, so the identifier is stored as
// variable data.
constexpr uint8_t kSid = 0x32;       // variable, nullable, engine-maintained, a security identifier
constexpr uint8_t kUniqueIndex = 0x81;
constexpr uint8_t kRequiredIndex = 0x88;
constexpr uint8_t kIgnoreNullsIndex = 0x82;
// A size in bytes: 255 characters of two bytes each.
constexpr uint16_t kNameLength = 510;        // Text(255)
constexpr uint16_t kBinaryLength = 510;

// Accounts of the default workgroup as Jet stores their identifiers: the
// engine, the creating user (Admin), the Users group and the creator template.
const Bytes kEngineSid = {0xA7, 0x31};
const Bytes kAdminSid = {0xA6, 0x33};
const Bytes kUsersSid = {0xA7, 0x33};
const Bytes kCreatorSid = {0xA7, 0x36};

} // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid and
// later calls cost nothing.
const std::vector<Table>& tables()
{
    using T = ColumnType;
    // Columns are listed alphabetically, while the first number after the type is the column
    // number, and index definitions refer to that: {1, 2} in ParentIdName means ParentId and Name.
    // The next number counts the variable columns with lower column numbers. For Flags, column 7,
    // it is 2, for Name and Owner. Then come flags, fixed offset and size. Fixed offsets must
    // leave no overlap: in MSysObjects, Id takes 0 to 3, ParentId 4 to 7, and Type starts at 8.
    // FInheritable can share offset 0 with ObjectId because a Boolean takes no bytes in the fixed
    // area.
    static const std::vector<Table> all = {
        {"MSysObjects", 2,
         {{"Connect", T::Memo, 9, 3, kVariable, 0, 0},
          {"Database", T::Memo, 8, 2, kVariable, 0, 0},
          {"DateCreate", T::DateTime, 4, 1, kFixed, 10, 8},
          {"DateUpdate", T::DateTime, 5, 1, kFixed, 18, 8},
          {"Flags", T::Long, 7, 2, kFixed, 26, 4},
          {"ForeignName", T::Text, 10, 4, kVariable, 0, kNameLength},
          {"Id", T::Long, 0, 0, kFixed, 0, 4},
          {"Lv", T::Ole, 13, 7, kVariable, 0, 0},
          {"LvExtra", T::Ole, 16, 10, kVariable, 0, 0},
          {"LvModule", T::Ole, 15, 9, kVariable, 0, 0},
          {"LvProp", T::Ole, 14, 8, kVariable, 0, 0},
          {"Name", T::Text, 2, 0, kVariable, 0, kNameLength},
          {"Owner", T::Binary, 6, 1, kSid, 0, kBinaryLength},
          {"ParentId", T::Long, 1, 0, kFixed, 4, 4},
          {"RmtInfoLong", T::Ole, 12, 6, kVariable, 0, 0},
          {"RmtInfoShort", T::Binary, 11, 5, kVariable, 0, kBinaryLength},
          {"Type", T::Integer, 3, 1, kFixed, 8, 2}},
         {{"ParentIdName", {1, 2}, kUniqueIndex, false, 0}, {"Id", {0}, kUniqueIndex, true, 1}},
         {1, 0}},
        {"MSysACEs", 3,
         {{"ACM", T::Long, 2, 1, kFixed, 4, 4},
          {"FInheritable", T::Boolean, 3, 1, kFixed, 0, 1},
          {"ObjectId", T::Long, 0, 0, kFixed, 0, 4},
          {"SID", T::Binary, 1, 0, kSid, 0, kBinaryLength}},
         {{"ObjectId", {0}, kRequiredIndex, false, 0}},
         {0}},
        {"MSysQueries", 4,
         {{"Attribute", T::Byte, 1, 0, kFixed, 4, 1},
          {"Expression", T::Memo, 5, 3, kVariable, 0, 0},
          {"Flag", T::Integer, 6, 4, kFixed, 5, 2},
          {"LvExtra", T::Long, 7, 4, kFixed, 7, 4},
          {"Name1", T::Text, 3, 1, kVariable, 0, kNameLength},
          {"Name2", T::Text, 4, 2, kVariable, 0, kNameLength},
          {"ObjectId", T::Long, 0, 0, kFixed, 0, 4},
          {"Order", T::Binary, 2, 0, kVariable, 0, kBinaryLength}},
         {{"ObjectIdAttribute", {0, 1, 2}, kUniqueIndex, true, 0}},
         {0}},
        {"MSysRelationships", 5,
         {{"ccolumn", T::Long, 2, 1, kFixed, 4, 4},
          {"grbit", T::Long, 1, 1, kFixed, 0, 4},
          {"icolumn", T::Long, 3, 1, kFixed, 8, 4},
          {"szColumn", T::Text, 5, 2, kVariable, 0, kNameLength},
          {"szObject", T::Text, 4, 1, kVariable, 0, kNameLength},
          {"szReferencedColumn", T::Text, 7, 4, kVariable, 0, kNameLength},
          {"szReferencedObject", T::Text, 6, 3, kVariable, 0, kNameLength},
          {"szRelationship", T::Text, 0, 0, kVariable, 0, kNameLength}},
         {{"szRelationship", {0}, kIgnoreNullsIndex, false, 0},
          {"szObject", {4}, kIgnoreNullsIndex, false, 1},
          {"szReferencedObject", {6}, kIgnoreNullsIndex, false, 2}},
         {1, 2, 0}},
    };
    return all;
}

// Each row gives id, parent, name, type and owner. The ids 2 to 5 must equal the numbers given in
// tables, because a table's catalog id carries its definition page. Parent and name together must
// stay unique, as ParentIdName is a unique index over the two.
std::vector<CatalogRow> catalogRows()
{
    return {
        {kTablesContainer, kRootContainer, "Tables", kTypeContainer, kEngineSid},
        {kDatabasesContainer, kRootContainer, "Databases", kTypeContainer, kEngineSid},
        {kRelationshipsContainer, kRootContainer, "Relationships", kTypeContainer, kEngineSid},
        {kDatabaseObject, kDatabasesContainer, "MSysDb", kTypeDatabase, kAdminSid},
        {2, kTablesContainer, "MSysObjects", kTypeTable, kEngineSid},
        {3, kTablesContainer, "MSysACEs", kTypeTable, kEngineSid},
        {4, kTablesContainer, "MSysQueries", kTypeTable, kEngineSid},
        {5, kTablesContainer, "MSysRelationships", kTypeTable, kEngineSid},
    };
}

// Each row gives an object id, an account, an access mask and whether the entry is inheritable, in
// the column number order of MSysACEs. An object may appear several times, once per account, which
// the ObjectId index of that table allows since it is not flagged unique. Every object in
// catalogRows has at least the Admin row, so a new object there needs one here too. Inheritable
// entries occur only on the Tables and Relationships containers.
std::vector<AceRow> aceRows()
{
    return {
        {2, kAdminSid, 393216, false},
        {3, kAdminSid, 393216, false},
        {4, kAdminSid, 393216, false},
        {5, kAdminSid, 917504, false},
        {kTablesContainer, kCreatorSid, 983294, true},
        {kTablesContainer, kAdminSid, 1048319, true},
        {kRelationshipsContainer, kCreatorSid, 983294, true},
        {kRelationshipsContainer, kAdminSid, 393217, false},
        {kDatabasesContainer, kAdminSid, 393216, false},
        {kDatabaseObject, kAdminSid, 393230, false},
        {kDatabaseObject, kUsersSid, 14, false},
        {4, kUsersSid, 20, false},
        {5, kUsersSid, 20, false},
        {2, kUsersSid, 20, false},
        {kTablesContainer, kUsersSid, 1048319, true},   // as Access has the Tables container
        {kRelationshipsContainer, kUsersSid, 1048575, true},
    };
}

} // namespace jet::systables
