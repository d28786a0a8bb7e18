// Stages 2, 3 and 5: fixed values written through `old`; the delivered
// database is not read.
#include "update/stages.h"

#include "update/passes.h"
#include "update/run_texts.h"

#include "data/table_cursor.h"

#include <string>

namespace update {

void correctZelkRegion(const RunComponents& c)
{
    // Without a row whose id is 59 the table stays unchanged; otherwise edit() changes the row the
    // lookup found.
    if (!c.old.lookup("id", data::LookupKey(59)))
        return;
    c.old.edit();
    c.old.fieldByName("regione").setAsString("OberBayern");
    c.old.post();
}

void correctDlRegionName(const RunComponents& c)
{
    if (!c.old.lookup("dok", data::LookupKey("C")))
        return;
    c.old.edit();
    c.old.fieldByName("regnm").setAsString("OBERBAYERN");
    c.old.post();
}

void rewriteSmPrefixes(RunHost& host, const RunComponents& c)
{
    c.old.setFiltered(true);
    c.old.setFilter(std::string(kSmFilter));
    // The count can be fixed before the loop because the edits touch country and search, not
    // stpref, so a rewritten row still passes the filter.
    const size_t count = c.old.recordCount();
    for (size_t i = 0; i < count; ++i) {
        // A stop here comes before edit(), so no row is pending; old stays filtered until the next
        // run's pointAtZelk.
        startRecord(host);
        c.old.edit();
        c.old.fieldByName("country").setAsString("Type the Call Area");
        c.old.fieldByName("search").setAsString("*");
        c.old.post();
        c.old.next();
    }
    c.old.setFiltered(false);
}

} // namespace update
