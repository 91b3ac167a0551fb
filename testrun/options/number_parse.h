#pragma once
// IWYU pragma: private
// Decimal parsing of unsigned numbers given as option values or settings: the whole text
// must be decimal digits after at most one leading "+".

#include <charconv>
#include <concepts>
#include <string_view>
#include <system_error>
#include <variant>

namespace testrun {

enum class NumberError { Empty, InvalidDigit, TooLarge };

// The error as option error messages show it, e.g. "invalid digit found in string".
std::string_view number_error_text(NumberError error);

// `text` as a number of type T. A character other than a digit anywhere in the text is
// reported before an overflow ("99999999999999999999x" has an invalid digit).
template <std::unsigned_integral T>
requires(!std::same_as<T, bool>) std::variant<T, NumberError> parse_decimal(std::string_view text) {
  if (text.empty()) return NumberError::Empty;
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return NumberError::InvalidDigit;  // a lone "+"
  T value{};
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc::invalid_argument || stop != end) return NumberError::InvalidDigit;
  if (error == std::errc::result_out_of_range) return NumberError::TooLarge;
  return value;
}

}  // namespace testrun
