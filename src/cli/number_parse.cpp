/*
 * Checks every character before computing, so a bad digit is reported ahead of a number that is
 * too large.
 */
#include "cli/number_parse.h"

namespace tovra::cli {

std::variant<std::uint64_t, NumberError> parse_decimal(std::string_view text, std::uint64_t max) {
  if (text.empty()) return NumberError{"cannot parse integer from empty string"};
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return NumberError{"invalid digit found in string"};
  for (const char c : digits) {
    if (c < '0' || c > '9') return NumberError{"invalid digit found in string"};
  }
  std::uint64_t value = 0;
  for (const char c : digits) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `value` cannot overflow. With max 255 and value 25, digit 5
    // passes as 250 / 10 is 25; digit 6 fails as 249 / 10 is 24.
    if (digit > max || value > (max - digit) / 10)
      return NumberError{"number too large to fit in target type"};
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace tovra::cli
