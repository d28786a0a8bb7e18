// `jet import FILE TABLE CSVFILE`: appends the rows of a CSV file to a table,
// one atomic post per row through the engine's insertRow.
//
// CSV (RFC 4180): fields separated by commas, a field in double quotes may
// hold commas, line breaks and doubled quotes; records end with LF or CR LF.
// The first record names the columns (letter case ignored); columns it does
// not name get what a new row gets. An empty unquoted field is Null, a
// quoted empty field ("") the empty text. Values are in the text forms of
// `jet dump` (value_text.h). The first row that fails stops the import; the
// rows before it stay (each was its own post). The whole file is checked
// first: a byte that is not valid UTF-8, or a NUL (which other readers of
// the file take for the end of the text), refuses it before any row goes in.
#include "command.h"
#include "value_text.h"

#include "jet/errors.h"

#include <CLI/CLI.hpp>

#include "jet/base/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace jettool {

namespace {

// A CSV syntax error (what readRecord throws): the caller names the file and line.
struct CsvSyntaxError : jet::ConstraintError {
    using jet::ConstraintError::ConstraintError;
};

struct CsvField {
    std::string text;
    bool quoted = false;
};

// Reads one record; false at the end of the input.
bool readRecord(const std::string& in, size_t& pos, std::vector<CsvField>& record, size_t& line)
{
    record.clear();
    if (pos >= in.size())
        return false;
    CsvField field;
    bool inQuotes = false;
    bool afterQuote = false;
    for (;;) {
        if (pos >= in.size()) {
            if (inQuotes)
                throw CsvSyntaxError("a quoted field is not closed");
            record.push_back(std::move(field));
            return true;
        }
        const char c = in[pos++];
        if (inQuotes) {
            if (c == '"') {
                if (pos < in.size() && in[pos] == '"') {
                    field.text.push_back('"');
                    ++pos;
                } else {
                    inQuotes = false;
                    afterQuote = true;
                }
            } else {
                if (c == '\n')
                    ++line;
                field.text.push_back(c);
            }
            continue;
        }
        if (c == ',') {
            record.push_back(std::move(field));
            field = CsvField{};
            afterQuote = false;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && pos < in.size() && in[pos] == '\n')
                ++pos;
            ++line;
            record.push_back(std::move(field));
            return true;
        } else if (c == '"' && field.text.empty() && !field.quoted) {
            inQuotes = true;
            field.quoted = true;
        } else if (afterQuote) {
            throw CsvSyntaxError("text after a closing quote");
        } else {
            field.text.push_back(c);
        }
    }
}

// The line (from 1) of the byte at offset: line feeds before it, and CRs
// not followed by one, as readRecord counts them.
size_t lineAt(const std::string& in, size_t offset)
{
    size_t line = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (in[i] == '\n' || (in[i] == '\r' && (i + 1 >= in.size() || in[i + 1] != '\n')))
            ++line;
    }
    return line;
}

std::string readCsvFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw jet::IoError("cannot read '" + path + "': it is a directory, not a CSV file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw jet::IoError("cannot read '" + path + "': " + std::strerror(errno));
    std::string text{std::istreambuf_iterator<char>(in), {}};
    if (in.bad())
        throw jet::IoError("cannot read '" + path + "': " + std::strerror(errno));
    if (const auto bad = jet::firstInvalidUtf8(text))
        throw jet::ConstraintError(path + ": line " + std::to_string(lineAt(text, *bad))
                                   + ": not valid UTF-8 (byte offset " + std::to_string(*bad) + " of the file)");
    if (const size_t nul = text.find('\0'); nul != std::string::npos)
        throw jet::ConstraintError(path + ": line " + std::to_string(lineAt(text, nul))
                                   + ": holds a NUL character (byte offset " + std::to_string(nul) + " of the file)");
    return text;
}

std::string file, table, csvPath;

void declareImport(CLI::App& command)
{
    command.add_option("FILE", file, "the database")->required();
    command.add_option("TABLE", table, "the table the rows go to")->required();
    command.add_option("CSVFILE", csvPath, "the CSV file, its first line naming the columns")->required();
}

int runImport(const GlobalOptions& global)
{
    const std::string csv = readCsvFile(csvPath);

    auto db = openForWriting(file, global);
    const jet::TableDef def = db->table(table);

    size_t pos = 0;
    size_t line = 1;
    std::vector<CsvField> record;
    bool header = false;
    try {
        header = readRecord(csv, pos, record, line);
    } catch (const CsvSyntaxError& e) {
        throw CsvSyntaxError(csvPath + ": line 1: " + e.what());
    }
    if (!header)
        throw jet::ConstraintError(csvPath + ": no header line");
    std::vector<size_t> columns;
    for (const CsvField& name : record) {
        auto position = def.findColumn(name.text);
        if (!position)
            throw jet::SchemaError(csvPath + ": table '" + def.name + "' has no column '" + name.text + "'");
        for (size_t seen : columns)
            if (seen == *position)
                throw jet::SchemaError(csvPath + ": column '" + name.text + "' is named twice");
        columns.push_back(*position);
    }

    size_t imported = 0;
    for (;;) {
        const size_t recordLine = line;
        try {
            if (!readRecord(csv, pos, record, line))
                break;
            if (record.size() == 1 && record[0].text.empty() && !record[0].quoted)
                continue; // an empty line
            if (record.size() != columns.size())
                throw jet::ConstraintError("has " + std::to_string(record.size()) + " fields, the header " +
                                           std::to_string(columns.size()));
            std::vector<jet::ColumnValue> values;
            for (size_t i = 0; i < columns.size(); ++i) {
                const CsvField& f = record[i];
                const jet::ColumnDef& column = def.columns[columns[i]];
                if (f.text.empty() && !f.quoted)
                    values.emplace_back(columns[i], jet::Null{});
                else
                    values.emplace_back(columns[i], parseValueText(column, f.text));
            }
            db->insertRow(table, values);
        } catch (const jet::Error& e) {
            std::cerr << "jet import: " << csvPath << ": line " << recordLine << ": " << e.what() << "\n"
                      << "jet import: " << imported << " rows imported before it\n";
            return 1;
        }
        ++imported;
    }
    db->sync();
    std::cout << imported << " rows imported\n";
    return 0;
}

const bool registered = registerCommand(
    {"import", "append the rows of a CSV file to a table",
     "Appends every record of CSVFILE after its header line to TABLE, one atomic\n"
     "insert per record. The header names the columns (letter case ignored);\n"
     "columns it leaves out get what a new row gets (Null, the next autonumber).\n"
     "Values are written in the text forms `jet dump` prints: numbers, currency\n"
     "and decimals as decimal text, dates as YYYY-MM-DD HH:MM:SS, binary and OLE\n"
     "as hex, GUIDs as xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, true/false. An empty\n"
     "field is Null, \"\" the empty text. Stops at the first record the table\n"
     "refuses, or that is no well-formed CSV (exit 1); the records before it\n"
     "stay. A file that is not valid UTF-8 or holds a NUL is refused whole.\n",
     declareImport, runImport});

} // namespace

} // namespace jettool
