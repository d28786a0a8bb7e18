// Text keys for lookups and filters.
#include "data/text_key.h"

#include "jet/text.h"

namespace data {

std::string interimCaseFoldedKey(std::string_view text)
{
    return jet::foldName(text);
}

std::string textMatchKey(std::string_view text)
{
    return interimCaseFoldedKey(text);
}

} // namespace data
