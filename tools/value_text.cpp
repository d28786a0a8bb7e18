// Column values from their dump text forms (see value_text.h).
#include "value_text.h"

#include "jet/base/value_text.h"
#include "jet/errors.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace jettool {

namespace {

// Being noreturn, it lets a case of parseValueText end in a call to it without a return or a fall
// into the next case.
[[noreturn]] void refuse(const jet::ColumnDef& column, std::string_view text, const char* what)
{
    throw jet::ConstraintError("column '" + column.name + "': '" + std::string(text) + "' is not " + what);
}

bool wholeNumber(std::string_view text, int64_t& out)
{
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, out);
    // The end check refuses trailing characters such as "12x", and ec catches values beyond
    // int64_t. from_chars takes a leading minus but no plus sign or leading space.
    return r.ec == std::errc() && r.ptr == end && !text.empty();
}

} // namespace

jet::Value parseValueText(const jet::ColumnDef& column, std::string_view text)
{
    using jet::ColumnType;
    switch (column.type) {
    case ColumnType::Boolean:
        if (text == "true" || text == "1" || text == "-1")
            return true;
        if (text == "false" || text == "0")
            return false;
        refuse(column, text, "a yes/no value (true or false)");
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long: {
        int64_t n;
        if (!wholeNumber(text, n))
            refuse(column, text, "a whole number");
        return n;
    }
    case ColumnType::Single:
    case ColumnType::Double: {
        double d;
        const char* end = text.data() + text.size();
        auto r = std::from_chars(text.data(), end, d);
        if (r.ec != std::errc() || r.ptr != end || text.empty())
            refuse(column, text, "a number");
        if (column.type == ColumnType::Single)
            return static_cast<float>(d);
        return d;
    }
    case ColumnType::Money: {
        const std::optional<jet::ScaledDecimal> scaled = jet::parseExactDecimal(text, jet::kCurrencyScale, jet::Exponent::Refused);
        if (!scaled || scaled->magnitude > jet::UInt128(std::numeric_limits<int64_t>::max()))
            refuse(column, text, "a currency amount");
        const auto magnitude = static_cast<int64_t>(scaled->magnitude);
        return jet::Currency{scaled->negative ? -magnitude : magnitude};
    }
    case ColumnType::Numeric: {
        const std::optional<jet::ScaledDecimal> scaled = jet::parseExactDecimal(text, column.scale, jet::Exponent::Refused);
        if (!scaled)
            refuse(column, text, "a decimal number of the column's scale");
        return jet::Decimal{scaled->negative, scaled->magnitude};
    }
    case ColumnType::DateTime: {
        const std::optional<double> days = jet::parseDumpDateTimeText(text);
        if (!days)
            refuse(column, text, "a date (YYYY-MM-DD HH:MM:SS)");
        return jet::DateTime{*days};
    }
    case ColumnType::Binary:
    case ColumnType::Ole: {
        jet::Bytes b;
        if (!jet::parseHexBytes(text, b))
            refuse(column, text, "hexadecimal bytes");
        return b;
    }
    case ColumnType::Guid: {
        const std::optional<jet::Guid> g = jet::parseGuidText(text, jet::GuidForm::Plain);
        if (!g)
            refuse(column, text, "a GUID (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)");
        return *g;
    }
    case ColumnType::Text:
    case ColumnType::Memo:
        return std::string(text);
    }
    refuse(column, text, "a value of a known type");
}

} // namespace jettool
