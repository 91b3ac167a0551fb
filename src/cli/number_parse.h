#pragma once
// Decimal numbers as the command line writes them: an optional plus sign, then
// digits (leading zeros allowed), within the width of the target field.

#include <cstdint>
#include <string_view>
#include <variant>

namespace tovra::cli {

// Why a number was rejected; `reason` is the text shown as the error's source.
struct NumberError {
  std::string_view reason;
};

// Parses `text` as a decimal number no greater than `max`.
std::variant<std::uint64_t, NumberError> parse_decimal(std::string_view text, std::uint64_t max);

}  // namespace tovra::cli
