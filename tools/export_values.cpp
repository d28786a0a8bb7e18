// Value texts of `jet export` (export_values.h).
#include "export_values.h"

#include "jet/base/calendar.h"
#include "jet/base/value_text.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdio>

namespace jettool {

namespace {

void appendInteger(std::string& out, int64_t v)
{
    // The longest int64_t, sign included, takes 20 characters, so to_chars cannot run out of room.
    // It writes no terminator, hence the append up to end.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    out.append(buffer, end);
}

// printf's %.8g for a Single and %.15g for a Double, as mdb-export prints them.
void appendMdbtoolsFloat(std::string& out, double value, bool single)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*g", single ? 8 : 15, value);
    // snprintf returns the length the full text would have, so it is capped at what the buffer
    // holds; a negative result appends nothing.
    out.append(buffer, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1) : 0);
}

void appendTwoDigits(std::string& out, int64_t v)
{
    // Keeps just the last two digits (7 gives 07), and expects v not to be negative.
    out.push_back(static_cast<char>('0' + v / 10 % 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

// "%m/%d/%y %H:%M:%S": the whole days, then the fraction's seconds rounded
// half up, as mdbtools turns the stored days into a time.
void appendMdbtoolsDate(std::string& out, double days)
{
    // NaN, infinities and huge values are caught before the cast to int64_t, which is undefined
    // for a value that does not fit.
    if (!std::isfinite(days) || std::fabs(days) > 1e7) {
        out += jet::shortestText(days);
        return;
    }
    // The cast cuts toward zero and the fraction is taken without its sign: -1.25 is day -1 at
    // 06:00:00, not 18:00:00 of the day before.
    const auto day = static_cast<int64_t>(days);
    const auto seconds = static_cast<int64_t>(std::fabs(days - static_cast<double>(day)) * 86400.0 + 0.5);
    const jet::CivilDate date = jet::civilFromDays(day + jet::kAccessDayZero);
    // The remainder of a negative year is negative, so 100 is added: -1 gives 99, just as 1999
    // does.
    const int64_t year = date.year % 100 < 0 ? date.year % 100 + 100 : date.year % 100;
    appendTwoDigits(out, date.month);
    out.push_back('/');
    appendTwoDigits(out, date.day);
    out.push_back('/');
    appendTwoDigits(out, year);
    out.push_back(' ');
    appendTwoDigits(out, seconds / 3600);
    out.push_back(':');
    appendTwoDigits(out, seconds / 60 % 60);
    out.push_back(':');
    appendTwoDigits(out, seconds % 60);
}

// The visitor behind appendValueText, with one overload for each kind of value. It holds
// references, so it is made for a single visit and not kept.
struct Appender {
    std::string& out;
    const jet::ColumnDef& column;
    bool mdbtools;
    void operator()(const jet::Null&) const {}
    void operator()(bool v) const { out += mdbtools ? (v ? "1" : "0") : (v ? "True" : "False"); }
    void operator()(int64_t v) const { appendInteger(out, v); }
    void operator()(float v) const
    {
        if (mdbtools)
            appendMdbtoolsFloat(out, v, true);
        else
            out += jet::shortestText(v);
    }
    void operator()(double v) const
    {
        if (mdbtools)
            appendMdbtoolsFloat(out, v, false);
        else
            out += jet::shortestText(v);
    }
    void operator()(const jet::Currency& v) const
    {
        out += jet::currencyText(v.scaled, mdbtools ? jet::DecimalForm::FullScale : jet::DecimalForm::Shortest);
    }
    void operator()(const jet::Decimal& v) const
    {
        // The digits come from the value but the scale from the column, so the matching column
        // definition must be passed along.
        out += jet::decimalText(v.negative, v.magnitude, column.scale,
                                mdbtools ? jet::DecimalForm::FullScale : jet::DecimalForm::Shortest);
    }
    void operator()(const jet::DateTime& v) const
    {
        if (mdbtools)
            appendMdbtoolsDate(out, v.days);
        else
            out += jet::dateTimeText(v.days);
    }
    void operator()(const std::string& v) const { out += v; }
    void operator()(const jet::Bytes& v) const { jet::appendHex(out, v.data(), v.size()); }
    void operator()(const jet::Guid& v) const { out += jet::guidText(v, jet::GuidForm::Braced); }
};

} // namespace

void appendValueText(std::string& out, const jet::Value& value, const jet::ColumnDef& column, ValueForms forms)
{
    std::visit(Appender{out, column, forms == ValueForms::Mdbtools}, value);
}

// CsvWriter asks this only under the mdb-export forms; numbers and booleans fall to the default
// and stay bare.
bool mdbtoolsQuotes(jet::ColumnType type)
{
    switch (type) {
    case jet::ColumnType::Text:
    case jet::ColumnType::Memo:
    case jet::ColumnType::DateTime:
    case jet::ColumnType::Guid:
    case jet::ColumnType::Binary:
    case jet::ColumnType::Ole:
        return true;
    default:
        return false;
    }
}

} // namespace jettool
