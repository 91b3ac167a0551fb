#pragma once
// A strict reader of one JSON string value: the quotes, only the escapes JSON
// defines, no raw control characters, and (on request) well-formed UTF-8.

#include <string>
#include <string_view>
#include <variant>

#include "fuzz/check_error.h"
#include "fuzz/utf8_check.h"

namespace fuzzcheck {

// What the JSON string `quoted` ("..." with its quotes) stands for: its bytes, with
// \uXXXX written as UTF-8 (a lone surrogate is an error). With `require_utf8`, raw
// bytes from 0x80 up must form well-formed UTF-8; without it they are taken as they are.
inline std::variant<std::string, CheckError> decode_json_string(std::string_view quoted, bool require_utf8) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') {
    return CheckError{"not enclosed in quotation marks"};
  }
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  const auto hex_value = [&](std::size_t pos) -> long {
    if (body.size() - pos < 4) return -1;
    long value = 0;
    for (std::size_t i = pos; i < pos + 4; ++i) {
      const char c = body[i];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    return value;
  };
  std::string bytes;
  for (std::size_t pos = 0; pos < body.size();) {
    const auto byte = static_cast<unsigned char>(body[pos]);
    if (byte < 0x20) return CheckError{"raw control byte at " + std::to_string(pos)};
    if (byte == '"') return CheckError{"unescaped quotation mark at " + std::to_string(pos)};
    if (byte >= 0x80 && require_utf8) {
      const auto decoded = decode_utf8_char(body, pos);
      if (!decoded) return CheckError{"ill-formed UTF-8 at " + std::to_string(pos)};
      bytes.append(body.substr(pos, decoded->length));
      pos += decoded->length;
      continue;
    }
    if (byte != '\\') {
      bytes += body[pos++];
      continue;
    }
    if (pos + 1 >= body.size()) return CheckError{"backslash at the end"};
    const char kind = body[pos + 1];
    pos += 2;
    switch (kind) {
      case '"':
        bytes += '"';
        break;
      case '\\':
        bytes += '\\';
        break;
      case '/':
        bytes += '/';
        break;
      case 'b':
        bytes += '\b';
        break;
      case 'f':
        bytes += '\f';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'u': {
        long value = hex_value(pos);
        if (value < 0) return CheckError{"\\u without four hex digits at " + std::to_string(pos)};
        pos += 4;
        if (value >= 0xDC00 && value <= 0xDFFF) return CheckError{"lone low surrogate"};
        if (value >= 0xD800 && value <= 0xDBFF) {
          const long low = body.substr(pos, 2) == "\\u" ? hex_value(pos + 2) : -1;
          if (low < 0xDC00 || low > 0xDFFF) return CheckError{"lone high surrogate"};
          pos += 6;
          value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(bytes, static_cast<char32_t>(value));
        break;
      }
      default:
        return CheckError{std::string("unknown escape \\") + kind};
    }
  }
  return bytes;
}

}  // namespace fuzzcheck
