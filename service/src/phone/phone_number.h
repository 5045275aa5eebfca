#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavu::service {

// The number as typed, in the form the sign-in screen shows: a "+" only in front, digits
// otherwise; "00" in front means "+"; ten digits, or eleven starting with "0", are Turkish
// numbers. Returns nothing when the result is not "+" and 7 to 15 digits (E.164).
std::optional<std::string> normalize_phone(std::string_view typed);

}  // namespace tavu::service
