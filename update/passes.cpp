// The copy-missing and append-all passes.
#include "update/passes.h"

#include "data/table_cursor.h"

#include <string>
#include <vector>

namespace update {

void startRecord(RunHost& host)
{
    host.pumpEvents();
    if (host.stopRequested())
        throw RunStopped{};
}

namespace {

// The key value of the source's current record: one text, or a pair of texts
// in the order of the key columns.
data::LookupKey keyOf(data::TableCursor& source, std::string_view keyFields)
{
    const size_t split = keyFields.find(';');
    if (split == std::string_view::npos)
        return data::LookupKey(source.fieldByName(keyFields).asString());
    return data::LookupKey(source.fieldByName(keyFields.substr(0, split)).asString(),
                           source.fieldByName(keyFields.substr(split + 1)).asString());
}

} // namespace

void copyMissing(RunHost& host, data::TableCursor& source, data::TableCursor& target,
                 std::string_view keyFields, std::span<const CopiedColumn> columns)
{
    source.first();
    const size_t count = source.recordCount();
    for (size_t i = 0; i < count; ++i) {
        startRecord(host);
        if (!target.lookup(keyFields, keyOf(source, keyFields))) {
            target.append();
            for (const CopiedColumn& column : columns) {
                const std::string text = source.fieldByName(column.name).asString();
                if (column.onlyWhenNotEmpty && text.empty())
                    continue;
                target.fieldByName(column.name).setAsString(text);
            }
            target.post();
        }
        source.next();
    }
}

void appendAll(RunHost& host, data::TableCursor& source, data::TableCursor& target,
               std::span<const std::string_view> columns)
{
    source.first();
    const size_t count = source.recordCount();
    for (size_t i = 0; i < count; ++i) {
        startRecord(host);
        target.append();
        for (std::string_view column : columns)
            target.fieldByName(column).setAsString(source.fieldByName(column).asString());
        target.post();
        source.next();
    }
}

} // namespace update
