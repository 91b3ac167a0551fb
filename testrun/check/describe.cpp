#include "testrun/check/describe.h"

#include <charconv>
#include <cstdint>
#include <sstream>

namespace testrun {
namespace {

template <class Number>
std::string number_text(Number value) {
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

}  // namespace

std::string quoted(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\u{";
          if (byte >= 0x10) out += hex[byte >> 4];
          out += hex[byte & 0xf];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

namespace detail {

std::string describe_signed(long long value) { return number_text(value); }
std::string describe_unsigned(unsigned long long value) { return number_text(value); }

// std::to_chars without a precision gives the shortest text that reads back as
// the same value, independent of any stream's format state.
std::string describe_floating(float value) { return number_text(value); }
std::string describe_floating(double value) { return number_text(value); }
std::string describe_floating(long double value) { return number_text(value); }

std::string describe_address(const volatile void* address) {
  if (address == nullptr) return "nullptr";
  char digits[2 + 2 * sizeof(std::uintptr_t)] = {'0', 'x'};
  const auto result =
      std::to_chars(digits + 2, digits + sizeof digits, reinterpret_cast<std::uintptr_t>(address), 16);
  return std::string(digits, result.ptr);
}

std::string describe_enumerator(std::string_view type, const std::string& underlying) {
  std::string text(type);
  text += '(';
  text += underlying;
  text += ')';
  return text;
}

std::string describe_placeholder(std::string_view type) {
  std::string text = "<";
  text += type;
  text += '>';
  return text;
}

std::string describe_named_case(std::string_view type, std::string_view name) {
  return describe_placeholder(type) + " named " + quoted(name);
}

std::string describe_streamed(void (*write)(std::ostream&, const void*), const void* value) {
  std::ostringstream out;
  write(out, value);
  return std::move(out).str();
}

}  // namespace detail
}  // namespace testrun
