// The prefixed form of a component's failure.
#include "data/errors.h"

namespace data {

EDatabaseError EDatabaseError::prefixed(std::string_view component, std::string_view message)
{
    std::string text;
    text.reserve(component.size() + 2 + message.size());
    text.append(component).append(": ").append(message);
    return EDatabaseError(text);
}

} // namespace data
