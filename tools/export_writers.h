// The row formats of `jet export`, each written row by row into a buffered
// writer (json_writer.h), so a table of any size takes constant memory.
//
//   csv   RFC 4180 fields, a header row of the column names, LF line ends; a
//         field is quoted when it holds a comma, a quote, CR or LF (quotes
//         doubled), an empty text as "" and Null as nothing. With the
//         mdb-export forms: text-like columns always quoted, names bare.
//   tsv   a header row, tab separated, LF line ends; a tab, newline, CR
//         and backslash in a value as \t \n \r \\; Null as \N.
//   json  JSON lines: one object a row, the column names as keys; numbers
//         (currency and decimals exact) as JSON numbers, booleans true/false,
//         Null null, every other value a string in its text form.
//   sql   one INSERT statement a row in the chosen dialect (sql_dialect.h).
#pragma once

#include "export_values.h"
#include "json_writer.h"
#include "sql_dialect.h"

#include "jet/schema.h"
#include "jet/value.h"

#include <memory>
#include <string>
#include <vector>

namespace jettool {

enum class ExportFormat { Csv, Tsv, Json, Sql };

struct ExportLayout {
    std::string table;
    std::vector<size_t> positions;         // the exported columns, in output order
    std::vector<const jet::ColumnDef*> columns;
    ValueForms forms = ValueForms::DataLayer;
    SqlDialect dialect = SqlDialect::Sqlite;
};

class ExportWriter {
public:
    virtual ~ExportWriter() = default;
    //! Before the first row (the header, where the format has one).
    virtual void begin() {}
    virtual void row(const jet::Row& row) = 0;
};

std::unique_ptr<ExportWriter> makeExportWriter(ExportFormat format, const ExportLayout& layout, JsonWriter& out);

} // namespace jettool
