// `jet dump FILE [--table NAME]`: the canonical JSON document of the user
// tables: {"format":..,"tables":[{"name","columns","rows"},...]}, tables
// sorted by name (ASCII letters lowered first, then the exact name, both by
// UTF-16 code units), one table head and one row a line.
#include "command.h"
#include "json_writer.h"
#include "value_json.h"

#include "jet/errors.h"
#include "jet/base/text.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace jettool {

namespace {

// Streams the chosen tables of one database to standard output as JSON. runDump opens the file,
// puts the table names in a fixed order or narrows them to the requested one, and then writes each
// table's columns and rows through a single JsonWriter as the scan delivers them. Rows are not
// collected first, so an error during a scan can leave a partial document behind. Separators are
// written by hand, so each loop must track whether it is at its first or last item.
std::u16string asciiLower(const std::u16string& s)
{
    std::u16string out = s;
    for (auto& c : out) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return out;
}

std::vector<std::string> sortedNames(std::vector<std::string> names)
{
    // Converts to UTF-16 because UTF-8 bytes can sort differently: U+1F600 starts with the unit
    // D83D and so comes before U+FF21, though its first byte F0 is higher than EF.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const std::u16string ua = jet::utf8ToUtf16(a), ub = jet::utf8ToUtf16(b);
        const std::u16string la = asciiLower(ua), lb = asciiLower(ub);
        // Names that differ only in ASCII case fall through to the exact comparison, so "DL" comes
        // before "dl" whatever order they arrived in.
        if (la != lb)
            return la < lb;
        return ua < ub;
    });
    return names;
}

void writeColumns(JsonWriter& out, const jet::TableDef& t)
{
    out.raw('[');
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const auto& c = t.columns[i];
        if (i)
            out.raw(',');
        out.raw("{\"name\":");
        out.string(c.name);
        out.raw(",\"type\":");
        out.string(jet::columnTypeName(c.type));
        out.raw(",\"size\":");
        // A Boolean column is reported with size 0, whatever size its definition holds.
        const unsigned size = c.type == jet::ColumnType::Boolean ? 0u : c.size;
        out.raw(std::to_string(size));
        if (c.type == jet::ColumnType::Numeric) {
            out.raw(",\"precision\":" + std::to_string(c.precision));
            out.raw(",\"scale\":" + std::to_string(c.scale));
        }
        out.raw('}');
    }
    out.raw(']');
}

std::string file;
// Has no value when --table is not given, which means the dump covers the whole name list.
std::optional<std::string> onlyTable;

void declareDump(CLI::App& command)
{
    command.add_option("FILE", file, "the database")->required();
    command.add_option("--table", onlyTable, "dump only this table (exact name)");
}

int runDump(const GlobalOptions& global)
{
    auto db = openForReading(file, global);
    std::vector<std::string> names = sortedNames(db->tableNames());
    if (const auto& only = onlyTable) {
        // Case counts here; a name in the wrong case fails, with the near match offered in the
        // message.
        if (std::find(names.begin(), names.end(), *only) == names.end())
            throw jet::NotFoundError(db->path() + ": no user table named \"" + *only + "\""
                                     + didYouMean(names, *only));
        names = {*only};
    }
    // Created after the name check, so an unknown table produces no output before the error.
    JsonWriter out(stdout);
    out.raw("{\"format\":");
    out.string(db->formatName());
    out.raw(",\"tables\":[\n");
    for (size_t ti = 0; ti < names.size(); ++ti) {
        const jet::TableDef& t = db->table(names[ti]);
        out.raw("{\"name\":");
        out.string(t.name);
        out.raw(",\"columns\":");
        writeColumns(out, t);
        out.raw(",\"rows\":[");
        bool first = true;
        db->scan(t.name, [&](jet::RowId, const jet::Row& row) {
            // The first row opens a line and later ones put the comma before it, so an empty table
            // ends as "rows":[] on its head line.
            out.raw(first ? "\n[" : ",\n[");
            first = false;
            for (size_t i = 0; i < row.size(); ++i) {
                if (i)
                    out.raw(',');
                // Values are paired with columns by position, so a row must not hold more values
                // than the table has columns.
                writeValueJson(out, row[i], t.columns[i]);
            }
            out.raw(']');
            return true;
        });
        out.raw("]}");
        if (ti + 1 < names.size())
            out.raw(',');
        out.raw('\n');
    }
    out.raw("]}\n");
    out.flush();
    // Buffered output can hide a failed write, such as on a full disk, until it is flushed, so
    // success is judged only after both flushes.
    if (!out.ok() || std::fflush(stdout) != 0)
        throw jet::IoError("cannot write the dump to standard output");
    return 0;
}

const bool registered = registerCommand(
    {"dump", "print the user tables as canonical JSON",
     "Prints {\"format\":..,\"tables\":[{\"name\",\"columns\",\"rows\"},...]}: tables sorted by\n"
     "name, rows in physical order, values in canonical forms (currency with four\n"
     "decimals, decimals with the column's scale, dates as YYYY-MM-DD HH:MM:SS[.mmm],\n"
     "binary and OLE as lowercase hex, GUIDs as 8-4-4-4-12 hex). --table NAME dumps\n"
     "one table (exact name).\n",
     declareDump, runDump});

} // namespace

} // namespace jettool
