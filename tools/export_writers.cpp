// The csv, tsv, json and sql writers of `jet export` (export_writers.h).
// Each keeps one scratch text (a value's form, or the csv line), reused row
// after row.
#include "export_writers.h"

#include <cmath>

namespace jettool {

namespace {

// A named object with static lifetime, because valueAt returns a reference and needs a Null that
// outlives the call.
const jet::Value kNull = jet::Null{};

const jet::Value& valueAt(const jet::Row& row, size_t position)
{
    // A row may hold fewer values than the table has columns; the positions past its end read as
    // Null.
    return position < row.size() ? row[position] : kNull;
}

// Only text can hold a separator, quote or line end: numbers, dates, GUIDs
// and hex never do, so their texts skip the scan.
bool mayNeedEscapes(const jet::Value& v) { return std::holds_alternative<std::string>(v); }

// The first of four characters from `from` on (a plain loop: find_first_of
// runs a memchr of the set for every character).
size_t findOneOf(std::string_view text, size_t from, char a, char b, char c, char d)
{
    for (size_t i = from; i < text.size(); ++i) {
        const char x = text[i];
        if (x == a || x == b || x == c || x == d)
            return i;
    }
    return std::string_view::npos;
}

size_t findCsvSpecial(std::string_view text, size_t from) { return findOneOf(text, from, ',', '"', '\r', '\n'); }
size_t findTsvSpecial(std::string_view text, size_t from) { return findOneOf(text, from, '\t', '\n', '\r', '\\'); }

// Builds each line in m_line and hands it over whole. The quoting rule depends on the value forms:
// by content in the data layer's, by column type in mdb-export's.
class CsvWriter : public ExportWriter {
public:
    CsvWriter(const ExportLayout& layout, JsonWriter& out) : m_layout(layout), m_out(out) {}

    void begin() override
    {
        m_line.clear();
        for (size_t i = 0; i < m_layout.columns.size(); ++i) {
            if (i)
                m_line.push_back(',');
            if (mdbtools())
                m_line.append(m_layout.columns[i]->name);
            else
                field(m_layout.columns[i]->name, false);
        }
        m_line.push_back('\n');
        m_out.raw(m_line);
    }

    // The row's line is made whole, then written in one piece.
    void row(const jet::Row& row) override
    {
        m_line.clear();
        for (size_t i = 0; i < m_layout.columns.size(); ++i) {
            // The comma goes in before the Null test, so a skipped value still keeps its place:
            // Null, 5, Null gives ",5,".
            if (i)
                m_line.push_back(',');
            const jet::Value& v = valueAt(row, m_layout.positions[i]);
            if (jet::isNull(v))
                continue;
            const jet::ColumnDef& c = *m_layout.columns[i];
            if (const auto* text = std::get_if<std::string>(&v)) {
                if (mdbtools() && text->empty())
                    continue; // mdb-export writes an empty text as it writes Null
                // In the data layer's forms an empty text is forced into quotes, since bare it
                // would look like Null. Other text is quoted only if field() finds a special
                // character.
                field(*text, mdbtools() ? mdbtoolsQuotes(c.type) : text->empty());
                continue;
            }
            // No other value's text holds a separator, quote or line end.
            const bool quote = mdbtools() && mdbtoolsQuotes(c.type);
            // The quotes are added by hand around the appended text, with no doubling, as these
            // values have no quote inside.
            if (quote)
                m_line.push_back('"');
            appendValueText(m_line, v, c, m_layout.forms);
            if (quote)
                m_line.push_back('"');
        }
        m_line.push_back('\n');
        m_out.raw(m_line);
    }

private:
    bool mdbtools() const { return m_layout.forms == ValueForms::Mdbtools; }

    void field(std::string_view text, bool quote)
    {
        // With quote set the scan is skipped and the text goes in quotes whatever it holds.
        if (!quote && findCsvSpecial(text, 0) == std::string_view::npos) {
            m_line.append(text);
            return;
        }
        m_line.push_back('"');
        size_t from = 0;
        // Each piece is copied up to and including its quote, then a second quote is added: a"b is
        // appended as a" then " then b, giving "a""b" with the outer pair.
        for (size_t at; (at = text.find('"', from)) != std::string_view::npos; from = at + 1) {
            m_line.append(text.substr(from, at + 1 - from));
            m_line.push_back('"');
        }
        m_line.append(text.substr(from));
        m_line.push_back('"');
    }

    const ExportLayout& m_layout;
    JsonWriter& m_out;
    // Cleared for each line but not freed, so its memory is reused from row to row.
    std::string m_line;
};

// Writes field by field straight to the output, and needs m_text only to form the current value.
class TsvWriter : public ExportWriter {
public:
    TsvWriter(const ExportLayout& layout, JsonWriter& out) : m_layout(layout), m_out(out) {}

    void begin() override
    {
        for (size_t i = 0; i < m_layout.columns.size(); ++i) {
            if (i)
                m_out.raw('\t');
            // Column names are text of any content, so they are scanned like text values.
            field(m_layout.columns[i]->name, true);
        }
        m_out.raw('\n');
    }

    void row(const jet::Row& row) override
    {
        for (size_t i = 0; i < m_layout.columns.size(); ++i) {
            if (i)
                m_out.raw('\t');
            const jet::Value& v = valueAt(row, m_layout.positions[i]);
            if (jet::isNull(v)) {
                // A text that really is \N comes out as \\N, because field() doubles the
                // backslash, so it cannot be mistaken for Null.
                m_out.raw("\\N");
                continue;
            }
            m_text.clear();
            appendValueText(m_text, v, *m_layout.columns[i], m_layout.forms);
            field(m_text, mayNeedEscapes(v));
        }
        m_out.raw('\n');
    }

private:
    void field(std::string_view text, bool scan)
    {
        if (!scan) {
            m_out.raw(text);
            return;
        }
        size_t from = 0;
        for (size_t at; (at = findTsvSpecial(text, from)) != std::string_view::npos; from = at + 1) {
            // The plain run before the special character goes out unchanged, then its
            // two-character escape; from then moves past it. The last run is written after the
            // loop.
            m_out.raw(text.substr(from, at - from));
            const char c = text[at];
            // findTsvSpecial finds just four characters, so what is left after the first three is
            // the backslash.
            m_out.raw(c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\\\");
        }
        m_out.raw(text.substr(from));
    }

    const ExportLayout& m_layout;
    JsonWriter& m_out;
    std::string m_text;
};

// Has no begin() of its own, so an empty table gives empty output. Each row repeats the column
// names as keys.
class JsonLinesWriter : public ExportWriter {
public:
    JsonLinesWriter(const ExportLayout& layout, JsonWriter& out) : m_layout(layout), m_out(out) {}

    void row(const jet::Row& row) override
    {
        m_out.raw('{');
        for (size_t i = 0; i < m_layout.columns.size(); ++i) {
            const jet::ColumnDef& c = *m_layout.columns[i];
            if (i)
                m_out.raw(',');
            m_out.string(c.name);
            m_out.raw(':');
            const jet::Value& v = valueAt(row, m_layout.positions[i]);
            if (jet::isNull(v)) {
                m_out.raw("null");
                continue;
            }
            // Booleans are handled before appendValueText, whose True/False or 1/0 are not JSON
            // booleans.
            if (const bool* b = std::get_if<bool>(&v)) {
                m_out.raw(*b ? "true" : "false");
                continue;
            }
            m_text.clear();
            appendValueText(m_text, v, c, m_layout.forms);
            // Numbers go out as their own text, so currency and decimals keep their exact digits
            // instead of passing through a double.
            if (isJsonNumber(v))
                m_out.raw(m_text);
            else
                m_out.string(m_text);
        }
        m_out.raw("}\n");
    }

private:
    static bool isJsonNumber(const jet::Value& v)
    {
        // JSON has no literal for NaN or infinity, so such floats are written as strings.
        if (const float* f = std::get_if<float>(&v))
            return std::isfinite(*f);
        if (const double* d = std::get_if<double>(&v))
            return std::isfinite(*d);
        return std::holds_alternative<int64_t>(v) || std::holds_alternative<jet::Currency>(v) ||
               std::holds_alternative<jet::Decimal>(v);
    }

    const ExportLayout& m_layout;
    JsonWriter& m_out;
    std::string m_text;
};

class SqlWriter : public ExportWriter {
public:
    SqlWriter(const ExportLayout& layout, JsonWriter& out) : m_layout(layout), m_out(out)
    {
        // Everything up to the opening parenthesis of the values is the same for each row, so it
        // is built once: INSERT INTO, the table, the column list and VALUES.
        m_prefix = "INSERT INTO " + dialectIdentifier(layout.dialect, layout.table) + " (";
        for (size_t i = 0; i < layout.columns.size(); ++i)
            m_prefix += (i ? ", " : "") + dialectIdentifier(layout.dialect, layout.columns[i]->name);
        m_prefix += ") VALUES (";
    }

    void row(const jet::Row& row) override
    {
        m_text.assign(m_prefix);
        for (size_t i = 0; i < m_layout.columns.size(); ++i) {
            if (i)
                m_text += ", ";
            // Null gets no branch here: it goes to appendSqlLiteral like any other value. The
            // value forms of the layout are not consulted.
            appendSqlLiteral(m_text, m_layout.dialect, valueAt(row, m_layout.positions[i]), *m_layout.columns[i]);
        }
        m_text += ");\n";
        m_out.raw(m_text);
    }

private:
    const ExportLayout& m_layout;
    JsonWriter& m_out;
    std::string m_prefix;
    std::string m_text;
};

} // namespace

// The writer returned keeps references to layout and out, so both must outlive it.
std::unique_ptr<ExportWriter> makeExportWriter(ExportFormat format, const ExportLayout& layout, JsonWriter& out)
{
    switch (format) {
    case ExportFormat::Csv:
        return std::make_unique<CsvWriter>(layout, out);
    case ExportFormat::Tsv:
        return std::make_unique<TsvWriter>(layout, out);
    case ExportFormat::Json:
        return std::make_unique<JsonLinesWriter>(layout, out);
    case ExportFormat::Sql:
        return std::make_unique<SqlWriter>(layout, out);
    }
    // Reached only by a value outside the enum. writeTable uses the result without a null test, so
    // a new format needs its case here as well as in kFormats and extensionOf.
    return nullptr;
}

} // namespace jettool
