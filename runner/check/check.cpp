/*
 * Reports and raises check failures, and builds the texts that describe them. fail_at never
 * returns normally: it ends by throwing TestFailure. The other two functions only build strings,
 * and equality_message inserts both sides unescaped.
 */
#include "runner/check/check.h"

#include <iostream>

#include "runner/check/failure_report.h"

namespace testrun {

void fail_at(std::string message, SourcePosition position) {
  // Must come before the throw, which moves the message away.
  write_failure_report(message, position);
  throw TestFailure{std::move(message), position};
}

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

std::string equality_message(std::string_view left, std::string_view right) {
  std::string message = "assertion `left == right` failed\n  left: ";
  message += left;
  message += "\n right: ";
  message += right;
  return message;
}

}  // namespace testrun
