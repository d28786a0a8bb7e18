// `jet import FILE TABLE CSVFILE`: appends the rows of a CSV file to a table,
// one atomic post per row through the engine's insertRow.
//
// CSV (RFC 4180): fields separated by commas, a field in double quotes may
// hold commas, line breaks and doubled quotes; records end with LF or CR LF.
// The first record names the columns (letter case ignored); columns it does
// not name get what a new row gets. An empty unquoted field is Null, a
// quoted empty field ("") the empty text. Values are in the text forms of
// `jet dump` (value_text.h). The first row that fails stops the import; the
// rows before it stay (each was its own post).
#include "command.h"
#include "value_text.h"

#include "jet/errors.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace jettool {

namespace {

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
                throw jet::ConstraintError("line " + std::to_string(line) + ": a quoted field is not closed");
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
            throw jet::ConstraintError("line " + std::to_string(line) + ": text after a closing quote");
        } else {
            field.text.push_back(c);
        }
    }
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
    std::ifstream csvFile(csvPath, std::ios::binary);
    if (!csvFile)
        throw jet::IoError("cannot read '" + csvPath + "'");
    const std::string csv{std::istreambuf_iterator<char>(csvFile), {}};

    auto db = openForWriting(file, global);
    const jet::TableDef def = db->table(table);

    size_t pos = 0;
    size_t line = 1;
    std::vector<CsvField> record;
    if (!readRecord(csv, pos, record, line))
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
        if (!readRecord(csv, pos, record, line))
            break;
        if (record.size() == 1 && record[0].text.empty() && !record[0].quoted)
            continue; // an empty line
        try {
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
     "refuses (exit 1); the records before it stay.\n",
     declareImport, runImport});

} // namespace

} // namespace jettool
