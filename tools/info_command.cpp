// `jet info FILE [--format text|json]`: what the file is as a whole (format,
// page size, sort order, code page, whether it has a database password, size,
// pages, free pages), then each user table with its row count, in catalog
// order. The password itself is never printed: only whether there is one.
#include "command.h"
#include "json_writer.h"

#include "jet/errors.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace jettool {

namespace {

// Collects facts about the whole file and one name and row count per user table, then prints them
// in one of two forms. CLI11 fills file and format while it parses, and runInfo reads them
// afterwards. runInfo gathers everything before it prints, then passes the same data to printText
// or printJson. Both printers get the sort order's name from sortOrderName and handle an empty
// answer in their own way.
constexpr uint16_t kSortOrderGeneral = 1033;

// The sort order's name where it is one Jet 4 files use; empty otherwise.
std::string sortOrderName(uint16_t id, uint8_t version)
{
    // An unnamed order is still shown by its numbers: 1033 version 2 prints as "1033 version 2" in
    // text, without parentheses, and has the name null in JSON.
    if (id != kSortOrderGeneral)
        return {};
    return version == 0 ? "General Legacy" : version == 1 ? "General" : "";
}

struct TableCount {
    std::string name;
    uint32_t rows = 0;
};

void printText(const jet::DatabaseInfo& info, const std::vector<TableCount>& tables)
{
    const std::string sortName = sortOrderName(info.sortOrder, info.sortOrderVersion);
    std::string sort = std::to_string(info.sortOrder) + " version " + std::to_string(info.sortOrderVersion);
    if (!sortName.empty())
        sort += " (" + sortName + ")";
    const std::pair<const char*, std::string> facts[] = {
        {"format", info.formatName},
        {"page size", std::to_string(info.pageSize)},
        {"sort order", sort},
        {"code page", std::to_string(info.codePage)},
        {"password", info.hasPassword ? "yes" : "no"},
        {"file size", std::to_string(info.fileSize) + " bytes"},
        {"pages", std::to_string(info.pageCount)},
        {"free pages", std::to_string(info.freePages)},
    };
    // Values start 13 characters in: "format:" is followed by 6 spaces, "sort order:" by 2. A
    // label must not exceed 12 characters, or the unsigned subtraction wraps. The "tables:" line
    // below has its spaces written out to match.
    for (const auto& [label, value] : facts)
        std::cout << label << ':' << std::string(12 - std::char_traits<char>::length(label), ' ') << value << '\n';
    std::cout << "tables:      " << tables.size() << '\n';
    // The first pass finds the longest name, so that the second can line up the counts.
    size_t width = 0;
    for (const auto& t : tables)
        width = std::max(width, t.name.size());
    for (const auto& t : tables) {
        const std::string rows = std::to_string(t.rows);
        // Counts are right-aligned in 10 places, enough for the largest uint32_t, 4294967295. The
        // min keeps the subtraction from wrapping.
        std::cout << "  " << t.name << std::string(width - t.name.size() + 2, ' ') << std::string(10 - std::min<size_t>(10, rows.size()), ' ')
                  << rows << '\n';
    }
}

void printJson(const jet::DatabaseInfo& info, const std::vector<TableCount>& tables)
{
    JsonWriter out(stdout);
    out.raw("{\"format\":");
    out.string(info.formatName);
    out.raw(",\"pageSize\":" + std::to_string(info.pageSize));
    out.raw(",\"sortOrder\":{\"id\":" + std::to_string(info.sortOrder) +
            ",\"version\":" + std::to_string(info.sortOrderVersion) + ",\"name\":");
    // An unnamed sort order becomes a JSON null rather than an empty string.
    const std::string sortName = sortOrderName(info.sortOrder, info.sortOrderVersion);
    if (sortName.empty())
        out.raw("null");
    else
        out.string(sortName);
    out.raw("},\"codePage\":" + std::to_string(info.codePage));
    out.raw(std::string(",\"password\":") + (info.hasPassword ? "true" : "false"));
    out.raw(",\"fileSize\":" + std::to_string(info.fileSize));
    out.raw(",\"pages\":" + std::to_string(info.pageCount));
    out.raw(",\"freePages\":" + std::to_string(info.freePages));
    out.raw(",\"tables\":[");
    for (size_t i = 0; i < tables.size(); ++i) {
        // The comma goes before every table but the first, so no tables gives "[]".
        out.raw(i ? ",{\"name\":" : "{\"name\":");
        out.string(tables[i].name);
        out.raw(",\"rows\":" + std::to_string(tables[i].rows) + "}");
    }
    out.raw("]}\n");
    out.flush();
    // Two buffers are emptied here: the writer's into stdout, then stdout's own. A write can fail
    // at either step, for example on a full disk, so both results are checked.
    if (!out.ok() || std::fflush(stdout) != 0)
        throw jet::IoError("cannot write to standard output");
}

// CLI11 keeps references to these two, so they must outlive declareInfo.
std::string file;
std::string format = "text";

void declareInfo(CLI::App& command)
{
    command.add_option("FILE", file, "the database")->required();
    command.add_option("--format", format, "text (aligned, for people) or json (for scripts)")
        ->check(CLI::IsMember({"text", "json"}));
}

int runInfo(const GlobalOptions& global)
{
    auto db = openForReading(file, global);
    const jet::DatabaseInfo info = db->info();
    std::vector<TableCount> tables;
    // A table that fails to load throws here, before any output has been written.
    for (const auto& name : db->tableNames())
        tables.push_back({name, db->table(name).rowCount});
    if (format == "json")
        printJson(info, tables);
    else
        printText(info, tables);
    return 0;
}

// The initialiser does the work: it adds the command to the list that main reads.
const bool registered = registerCommand(
    {"info", "show the file's format, sort order, size and tables",
     "Prints the format, page size, sort order (id, version and name), code page,\n"
     "whether the file has a database password (never the password), the file's\n"
     "size, its pages and free pages (those the free-page map names), then each\n"
     "user table with its row count. --format json prints one JSON object.\n",
     declareInfo, runInfo});

} // namespace

} // namespace jettool
