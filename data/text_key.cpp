// Text keys for lookups and filters: the engine's General Legacy collation.
#include "data/text_key.h"

#include "jet/text_collation.h"

namespace data {

std::string textMatchKey(std::string_view text)
{
    return jet::textCollationKey(text);
}

} // namespace data
