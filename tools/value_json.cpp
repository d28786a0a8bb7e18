// Canonical JSON forms of column values (see value_json.h): the text forms
// of jet/base/value_text.h (the dump's forms of Singles, decimals, dates and
// GUIDs), with JSON's own spelling of zero, NaN and the infinities.
#include "value_json.h"

#include "jet/base/value_text.h"

#include <charconv>
#include <cmath>

namespace jettool {

namespace {

// Zero, NaN and the infinities as JSON has them; nullptr for other numbers.
template <typename Floating>
const char* specialJson(Floating x)
{
    if (std::isnan(x))
        return "\"NaN\"";
    if (std::isinf(x))
        return x > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    if (x == 0)
        return "0";
    return nullptr;
}

} // namespace

std::string formatDouble(double d)
{
    const char* special = specialJson(d);
    return special ? special : jet::shortestText(d);
}

std::string formatSingle(float f)
{
    const char* special = specialJson(f);
    return special ? special : jet::singleTextHalfUp(f);
}

void writeValueJson(JsonWriter& out, const jet::Value& value, const jet::ColumnDef& column)
{
    struct Visitor {
        JsonWriter& out;
        const jet::ColumnDef& column;
        void operator()(const jet::Null&) { out.raw("null"); }
        void operator()(bool b) { out.raw(b ? "true" : "false"); }
        void operator()(int64_t i)
        {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, i);
            out.raw(std::string_view(buf, size_t(r.ptr - buf)));
        }
        void operator()(float f) { out.raw(formatSingle(f)); }
        void operator()(double d) { out.raw(formatDouble(d)); }
        void operator()(const jet::Currency& c) { out.string(jet::currencyText(c.scaled, jet::DecimalForm::FullScale)); }
        void operator()(const jet::Decimal& d)
        {
            out.string(jet::decimalText(d.negative, d.magnitude, column.scale, jet::DecimalForm::FullScale));
        }
        void operator()(const jet::DateTime& t) { out.string(jet::dumpDateTimeText(t.days)); }
        void operator()(const std::string& s) { out.string(s); }
        void operator()(const jet::Bytes& b)
        {
            std::string s;
            s.reserve(b.size() * 2 + 2);
            s.push_back('"');
            jet::appendHex(s, b.data(), b.size());
            s.push_back('"');
            out.raw(s);
        }
        void operator()(const jet::Guid& g) { out.string(jet::guidText(g, jet::GuidForm::Plain)); }
    };
    std::visit(Visitor{out, column}, value);
}

} // namespace jettool
