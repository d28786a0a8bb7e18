// Names of column types and column lookup by name.
#include "jet/schema.h"

#include "jet/base/text.h"

namespace jet {

// Maps column type codes to fixed names, used in error messages among other places, and finds a
// column's position by name with a linear scan.
const char* columnTypeName(ColumnType t)
{
    switch (t) {
    case ColumnType::Boolean: return "boolean";
    case ColumnType::Byte: return "byte";
    case ColumnType::Integer: return "integer";
    case ColumnType::Long: return "long";
    case ColumnType::Money: return "currency";
    case ColumnType::Single: return "float";
    case ColumnType::Double: return "double";
    case ColumnType::DateTime: return "datetime";
    case ColumnType::Binary: return "binary";
    case ColumnType::Text: return "text";
    case ColumnType::Ole: return "ole";
    case ColumnType::Memo: return "memo";
    case ColumnType::Guid: return "repid";
    case ColumnType::Numeric: return "numeric";
    }
    // Reached when a byte cast to ColumnType matches no enumerator.
    return "unknown";
}

std::optional<size_t> TableDef::findColumn(const std::string& wanted) const
{
    for (size_t i = 0; i < columns.size(); ++i) {
        // The first match wins. The result is a position in columns, which differs from
        // ColumnDef::number once numbers have gaps.
        if (namesEqual(columns[i].name, wanted))
            return i;
    }
    return std::nullopt;
}

} // namespace jet
