// Table names to safe file names for `jet export --all` (export_file_names.h).
#include "export_file_names.h"

#include "jet/base/text.h"

#include <set>

namespace jettool {

namespace {

bool mustEscape(unsigned char c, bool leading)
{
    // The byte must come in unsigned: as a signed char, a UTF-8 byte such as 0xC3 would be
    // negative and pass for a control character.
    return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%' || (leading && c == '.');
}

} // namespace

std::string safeFileStem(std::string_view tableName)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string stem;
    bool leading = true;
    for (const char ch : tableName) {
        const auto c = static_cast<unsigned char>(ch);
        // An escaped byte leaves leading set, so "..a" becomes "%2E%2Ea", while "a.b" stays as it
        // is.
        if (mustEscape(c, leading)) {
            stem.push_back('%');
            stem.push_back(kHex[c >> 4]);
            stem.push_back(kHex[c & 0xF]);
        } else {
            stem.push_back(ch);
            leading = false;
        }
    }
    // An empty name becomes a lone "%", which no other name yields, since an escaped byte has two
    // digits after its percent sign.
    return stem.empty() ? std::string("%") : stem;
}

std::vector<std::string> exportFileNames(const std::vector<std::string>& tableNames, std::string_view extension)
{
    std::vector<std::string> names;
    std::set<std::string> taken;   // folded, so letter case never tells two apart
    for (const auto& table : tableNames) {
        const std::string stem = safeFileStem(table);
        std::string name = stem + "." + std::string(extension);
        // The insert is both test and reservation. Orders, orders, ORDERS give Orders.csv,
        // orders~2.csv, ORDERS~3.csv.
        for (int n = 2; !taken.insert(jet::foldName(name)).second; ++n)
            name = stem + "~" + std::to_string(n) + "." + std::string(extension);
        names.push_back(std::move(name));
    }
    return names;
}

} // namespace jettool
