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

// A field of a cursor by name, looked up where it is first needed and then
// taken again as long as the cursor's fields stay the same, so a pass does
// not compare names at every record.
class FieldByName {
public:
    FieldByName(data::TableCursor& cursor, std::string_view name) : m_cursor(cursor), m_name(name) {}

    data::Field& get()
    {
        if (!m_field || m_version != m_cursor.fieldsVersion()) {
            m_field = &m_cursor.fieldByName(m_name);
            m_version = m_cursor.fieldsVersion();
        }
        return *m_field;
    }

private:
    data::TableCursor& m_cursor;
    std::string_view m_name;
    data::Field* m_field = nullptr;
    uint64_t m_version = 0;
};

// The key of the source's current record: one text, or a pair of texts in
// the order of the key columns ("a" or "a;b").
class SourceKey {
public:
    SourceKey(data::TableCursor& source, std::string_view keyFields)
        : m_split(keyFields.find(';')),
          m_first(source, keyFields.substr(0, m_split)),
          m_second(source, m_split == std::string_view::npos ? std::string_view() : keyFields.substr(m_split + 1))
    {
    }

    data::LookupKey current()
    {
        if (m_split == std::string_view::npos)
            return data::LookupKey(m_first.get().asString());
        return data::LookupKey(m_first.get().asString(), m_second.get().asString());
    }

private:
    size_t m_split;
    FieldByName m_first;
    FieldByName m_second;
};

struct ColumnPair {
    FieldByName from;
    FieldByName to;
};

std::vector<ColumnPair> columnPairs(data::TableCursor& source, data::TableCursor& target,
                                    std::span<const CopiedColumn> columns)
{
    std::vector<ColumnPair> pairs;
    for (const CopiedColumn& column : columns)
        pairs.push_back({{source, column.name}, {target, column.name}});
    return pairs;
}

} // namespace

void copyMissing(RunHost& host, data::TableCursor& source, data::TableCursor& target,
                 std::string_view keyFields, std::span<const CopiedColumn> columns)
{
    SourceKey key(source, keyFields);
    std::vector<ColumnPair> fields = columnPairs(source, target, columns);
    source.first();
    const size_t count = source.recordCount();
    for (size_t i = 0; i < count; ++i) {
        startRecord(host);
        if (!target.lookup(keyFields, key.current())) {
            target.append();
            for (size_t c = 0; c < columns.size(); ++c) {
                const std::string text = fields[c].from.get().asString();
                if (columns[c].onlyWhenNotEmpty && text.empty())
                    continue;
                fields[c].to.get().setAsString(text);
            }
            target.post();
        }
        source.next();
    }
}

void appendAll(RunHost& host, data::TableCursor& source, data::TableCursor& target,
               std::span<const std::string_view> columns)
{
    std::vector<ColumnPair> fields;
    for (std::string_view column : columns)
        fields.push_back({{source, column}, {target, column}});
    source.first();
    const size_t count = source.recordCount();
    for (size_t i = 0; i < count; ++i) {
        startRecord(host);
        target.append();
        for (ColumnPair& pair : fields) {
            // The target's field is asked for before the source's, so a name
            // missing from both is reported for the target, as it always was.
            data::Field& to = pair.to.get();
            to.setAsString(pair.from.get().asString());
        }
        target.post();
        source.next();
    }
}

} // namespace update
