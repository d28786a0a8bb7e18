// Names of tables and fields compared as the database compares them: letter
// case ignored (Latin, Greek and Cyrillic letters), so a layer above the data
// layer need not know the engine's rule.
#pragma once

#include <string_view>

namespace data {

bool sameName(std::string_view a, std::string_view b);

} // namespace data
