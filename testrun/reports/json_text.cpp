#include "testrun/reports/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace testrun {

std::string json_escape(std::string_view bytes) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case 0x22:
        out += "\\\"";
        break;
      case 0x5C:
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += hex_digits[byte >> 4];
          out += hex_digits[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

namespace {

// Turns the shortest scientific form "d[.ddd]e±XX" of a positive finite value into
// plain decimal digits.
std::string expand_scientific(std::string_view scientific) {
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e + 1);
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  // The value is 0.<digits> times 10^(exponent + 1): `point` digits stand before the point.
  const long point = static_cast<long>(exponent) + 1;
  const long count = static_cast<long>(digits.size());
  std::string text;
  if (point <= 0) {
    text = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= count) {
    text = digits + std::string(static_cast<std::size_t>(point - count), '0');
  } else {
    text = digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  // The shortest form has no trailing zeros in its fraction; drop any all the same.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

std::string float_text(double value) {
  if (!std::isfinite(value)) return "0";
  const std::string sign = std::signbit(value) ? "-" : "";
  const double magnitude = std::fabs(value);
  if (magnitude == 0) return sign + "0";
  // Shortest round-trip digits; 32 bytes hold any double in scientific form.
  char buffer[32];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  if (error != std::errc()) return "0";  // cannot happen: the buffer is large enough
  return sign + expand_scientific(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

std::string json_seconds(std::chrono::nanoseconds duration) {
  constexpr std::int64_t per_second = 1'000'000'000;
  const std::int64_t count = duration.count();
  // Whole seconds and the remainder apart, so that long durations keep their nanoseconds.
  const std::int64_t whole_seconds = count / per_second;
  const double seconds = static_cast<double>(whole_seconds) +
                         static_cast<double>(count % per_second) / static_cast<double>(per_second);
  return float_text(seconds);
}

}  // namespace testrun
