// Text equality and order as Jet sees them, for callers above the engine
// (lookups and filters of the data layer): two texts are equal exactly when
// their keys are, ignoring letter case and trailing blanks; keys compare as
// unsigned bytes in the order Access sorts the texts (General Legacy).
#pragma once

#include <string>
#include <string_view>

namespace jet {

//! The General Legacy key of a whole text (not cut to an index's 255
//! characters), for lookups and filters: equal keys mean equal texts.
std::string textCollationKey(std::string_view utf8);

} // namespace jet
