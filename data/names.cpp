// Name comparison of the data layer: the engine's own (jet/base/text.h).
#include "data/names.h"

#include "jet/base/text.h"

namespace data {

bool sameName(std::string_view a, std::string_view b) { return jet::namesEqual(a, b); }

} // namespace data
