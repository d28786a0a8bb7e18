// The one-cursor and two-cursor switches, and the return to the ZELK tables.
#include "update/switches.h"

#include "update/run_texts.h"

#include "data/connection.h"
#include "data/table_cursor.h"

#include <string>

namespace update {

void switchOld(const RunComponents& c, std::string_view table)
{
    c.ADOold.setConnected(false);
    c.old.close();
    c.old.setTableName(std::string(table));
    c.ADOold.setConnected(true);
    c.old.open();
}

void switchBoth(const RunComponents& c, std::string_view table)
{
    c.ADOnew.setConnected(false);
    c.ADOold.setConnected(false);
    c.old.close();
    c.newCursor.close();
    c.old.setTableName(std::string(table));
    c.newCursor.setTableName(std::string(table));
    c.ADOnew.setConnected(true);
    c.ADOold.setConnected(true);
    c.old.open();
    c.newCursor.open();
}

namespace {

// The comparison is case-sensitive: a cursor open on "ZELK" counts as not ready and is reopened.
bool openOnZelk(const data::TableCursor& cursor)
{
    return cursor.active() && cursor.tableName() == kZelkTable;
}

} // namespace

void pointAtZelk(const RunComponents& c)
{
    // Both answers are taken before anything is closed and then steer every later step. After a
    // failure in stage 3, for example, old is on "dl" and newCursor still on "zelk", so only old
    // is reopened.
    const bool oldReady = openOnZelk(c.old);
    const bool newReady = openOnZelk(c.newCursor);
    if (!oldReady)
        c.old.close();
    if (!newReady)
        c.newCursor.close();
    // Done before old is renamed and opened, because a leftover SM filter tests stpref, a field of
    // PREF, and must not be applied to ZELK.
    if (c.old.filtered())
        c.old.setFiltered(false);
    if (!oldReady)
        c.old.setTableName(std::string(kZelkTable));
    if (!newReady)
        c.newCursor.setTableName(std::string(kZelkTable));
    if (!oldReady)
        c.old.open();
    if (!newReady)
        c.newCursor.open();
}

} // namespace update
