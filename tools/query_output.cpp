// The rows of a SELECT written as a table, CSV or JSON (see query_output.h).
#include "query_output.h"

#include "json_writer.h"
#include "value_json.h"

#include "jet/base/value_text.h"

#include <algorithm>

namespace jettool {
namespace {

// Characters of a UTF-8 text: its bytes but continuation bytes.
size_t characters(const std::string& s)
{
    // A continuation byte has 10 as its top two bits, so the mask leaves 0x80 and it is not
    // counted: the two bytes C3 A9 (é) count as one character.
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void put(std::FILE* out, const std::string& s) { std::fwrite(s.data(), 1, s.size(), out); }

std::vector<std::string> columnNames(const std::vector<jet::ColumnDef>& columns)
{
    std::vector<std::string> names;
    for (const auto& c : columns)
        names.push_back(c.name);
    return names;
}

// Values and columns are matched by position, so a row must not hold more values than header was
// given columns.
std::vector<std::string> rowTexts(const jet::Row& values, const std::vector<jet::ColumnDef>& columns)
{
    std::vector<std::string> texts;
    for (size_t i = 0; i < values.size(); ++i)
        texts.push_back(queryValueText(values[i], columns[i]));
    return texts;
}

// Keeps the whole result in memory as text, because a column's width is known only after the last
// row. m_rows[0] is the line of column names, which is why header must come before any row.
class TableOutput : public QueryOutput {
public:
    explicit TableOutput(std::FILE* out) : m_out(out) {}
    void header(const std::vector<jet::ColumnDef>& columns) override
    {
        m_columns = columns;
        m_rows.push_back(columnNames(columns));
    }
    void row(const jet::Row& values) override { m_rows.push_back(rowTexts(values, m_columns)); }
    void finish() override
    {
        // The names are in m_rows too, so a column is at least as wide as its name even when there
        // are no rows.
        std::vector<size_t> widths(m_columns.size(), 0);
        for (const auto& r : m_rows)
            for (size_t i = 0; i < r.size(); ++i)
                widths[i] = std::max(widths[i], characters(r[i]));
        for (size_t n = 0; n < m_rows.size(); ++n) {
            writeLine(m_rows[n], widths);
            // The line of dashes goes under the names, and passes through writeLine so that its
            // separators fall in the same places.
            if (n == 0) {
                std::vector<std::string> rule;
                for (size_t w : widths)
                    rule.push_back(std::string(w, '-'));
                writeLine(rule, widths);
            }
        }
        // Leaves out the line of names. Without a call to header m_rows would be empty and this
        // would wrap. One row prints "(1 row)", none prints "(0 rows)".
        const size_t count = m_rows.size() - 1;
        put(m_out, "(" + std::to_string(count) + " row" + (count == 1 ? "" : "s") + ")\n");
    }

private:
    void writeLine(const std::vector<std::string>& cells, const std::vector<size_t>& widths)
    {
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0)
                line += " | ";
            line += cells[i];
            // The last cell is not padded, so lines get no trailing spaces from the layout. The
            // subtraction cannot wrap, because widths holds the maximum over these same cells.
            if (i + 1 < cells.size())
                line.append(widths[i] - characters(cells[i]), ' ');
        }
        put(m_out, line + "\n");
    }

    std::FILE* m_out;
    std::vector<jet::ColumnDef> m_columns;
    std::vector<std::vector<std::string>> m_rows;
};

// Writes each line as its row arrives and keeps only the column definitions, so memory does not
// grow with the number of rows.
class CsvOutput : public QueryOutput {
public:
    explicit CsvOutput(std::FILE* out) : m_out(out) {}
    void header(const std::vector<jet::ColumnDef>& columns) override
    {
        m_columns = columns;
        writeLine(columnNames(columns));
    }
    void row(const jet::Row& values) override { writeLine(rowTexts(values, m_columns)); }
    void finish() override { std::fflush(m_out); }

private:
    void writeLine(const std::vector<std::string>& cells)
    {
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0)
                line += ',';
            const std::string& c = cells[i];
            // Fields without special characters are written bare. Otherwise the field is wrapped
            // in quotes and inner quotes are doubled: a"b becomes "a""b".
            if (c.find_first_of(",\"\r\n") == std::string::npos) {
                line += c;
                continue;
            }
            line += '"';
            for (char ch : c) {
                if (ch == '"')
                    line += '"';
                line += ch;
            }
            line += '"';
        }
        put(m_out, line + "\n");
    }

    std::FILE* m_out;
    std::vector<jet::ColumnDef> m_columns;
};

// The array is spread over the three calls: header opens it, each row adds an object and finish
// closes it. Leaving one out or changing the order gives invalid JSON.
class JsonOutput : public QueryOutput {
public:
    explicit JsonOutput(std::FILE* out) : m_json(out) {}
    void header(const std::vector<jet::ColumnDef>& columns) override
    {
        m_columns = columns;
        m_json.raw('[');
    }
    void row(const jet::Row& values) override
    {
        // The comma is written before each later object, since a row can't know whether another
        // follows.
        m_json.raw(m_first ? "\n  {" : ",\n  {");
        m_first = false;
        for (size_t i = 0; i < values.size(); ++i) {
            if (i > 0)
                m_json.raw(", ");
            m_json.string(m_columns[i].name);
            m_json.raw(": ");
            writeValueJson(m_json, values[i], m_columns[i]);
        }
        m_json.raw('}');
    }
    void finish() override
    {
        // With no rows the brackets close up as "[]"; otherwise the closing one gets its own line.
        m_json.raw(m_first ? "]\n" : "\n]\n");
        m_json.flush();
    }

private:
    JsonWriter m_json;
    std::vector<jet::ColumnDef> m_columns;
    bool m_first = true;
};

} // namespace

std::unique_ptr<QueryOutput> makeQueryOutput(QueryFormat format, std::FILE* out)
{
    switch (format) {
    case QueryFormat::Table: return std::make_unique<TableOutput>(out);
    case QueryFormat::Csv: return std::make_unique<CsvOutput>(out);
    case QueryFormat::Json: return std::make_unique<JsonOutput>(out);
    }
    // Reached only by a value that is none of the three enumerators.
    return nullptr;
}

std::string queryValueText(const jet::Value& value, const jet::ColumnDef& column)
{
    // std::visit picks the overload for the type the value holds. The column is carried along for
    // Decimal alone.
    struct Visitor {
        const jet::ColumnDef& column;
        std::string operator()(const jet::Null&) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(int64_t n) const { return std::to_string(n); }
        std::string operator()(float x) const { return jet::shortestText(x); }
        std::string operator()(double x) const { return jet::shortestText(x); }
        std::string operator()(const jet::Currency& c) const { return jet::currencyText(c.scaled, jet::DecimalForm::Shortest); }
        std::string operator()(const jet::Decimal& d) const
        {
            // The scale belongs to the column, not the value: magnitude 12345 with scale 2 reads
            // as 123.45.
            return jet::decimalText(d.negative, d.magnitude, column.scale, jet::DecimalForm::Shortest);
        }
        std::string operator()(const jet::DateTime& d) const { return jet::dateTimeText(d.days); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const jet::Bytes& b) const
        {
            std::string hex;
            jet::appendHex(hex, b.data(), b.size());
            return hex;
        }
        std::string operator()(const jet::Guid& g) const { return jet::guidText(g, jet::GuidForm::Braced); }
    };
    return std::visit(Visitor{column}, value);
}

} // namespace jettool
