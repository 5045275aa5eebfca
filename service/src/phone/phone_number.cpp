/*
 * Reduces typed text to a leading "+" and digits, turns a "00" prefix into "+", and adds a country
 * prefix by digit count when there is no "+". For example, "0123 456 78 90" keeps 11 digits
 * starting with "0" and becomes "+901234567890".
 */
#include "phone/phone_number.h"

#include <cctype>

namespace tavu::service {
namespace {

constexpr std::size_t kMaxTyped = 64;
constexpr std::size_t kMinDigits = 7;
constexpr std::size_t kMaxDigits = 15;

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<std::string> normalize_phone(std::string_view typed) {
  // The length limit applies to the raw input, so spaces and dashes count toward it.
  if (typed.size() > kMaxTyped) return std::nullopt;
  std::string kept;
  for (const char c : typed) {
    // A "+" is kept only before any digit, so "1+2" keeps "12".
    if (is_digit(c) || (c == '+' && kept.empty())) kept.push_back(c);
  }
  if (kept.starts_with("00")) kept.replace(0, 2, "+");
  if (!kept.starts_with("+")) {
    if (kept.size() == 11 && kept.front() == '0') {
      kept = "+90" + kept.substr(1);
    } else if (kept.size() == 10) {
      kept = "+90" + kept;
    } else if (kept.size() > 10) {
      kept = "+" + kept;
    } else {
      return std::nullopt;
    }
  }
  const auto digits = kept.size() - 1;
  if (digits < kMinDigits || digits > kMaxDigits) return std::nullopt;
  return kept;
}

}  // namespace tavu::service
