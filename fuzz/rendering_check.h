#pragma once
// A strict reader of the grammar's one-line diagnostic renderings: quoted texts with
// their escapes, and command records written as `Name { field: value, ... }`.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/check_error.h"
#include "fuzz/utf8_check.h"

namespace fuzzcheck {

struct QuotedText {
  std::string bytes;             // what the text stands for
  bool has_byte_escape = false;  // it held \xNN: bytes that are not well-formed UTF-8
  std::size_t end = 0;           // the position just after the closing quote
};

// The quoted text at `pos` (text[pos] == '"'). Raw characters must be well-formed UTF-8
// and no control characters; escapes are \" \\ \n \r \t \0, \u{hex} (1 to 6 lower-case
// digits, a Unicode scalar value) and \xNN (two lower-case digits, a byte from 0x80 up,
// since every ASCII byte is valid text).
inline std::variant<QuotedText, CheckError> read_quoted_text(std::string_view text, std::size_t pos) {
  const auto hex_digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const auto fail = [&](const std::string& what) { return CheckError{what + " at " + std::to_string(pos)}; };
  QuotedText quoted;
  ++pos;  // the opening quote
  while (true) {
    if (pos >= text.size()) return fail("quoted text not closed");
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte == '"') {
      quoted.end = pos + 1;
      return quoted;
    }
    if (byte < 0x20 || byte == 0x7F) return fail("raw control character");
    if (byte >= 0x80) {
      const auto decoded = decode_utf8_char(text, pos);
      if (!decoded) return fail("raw ill-formed UTF-8");
      quoted.bytes.append(text.substr(pos, decoded->length));
      pos += decoded->length;
      continue;
    }
    if (byte != '\\') {
      quoted.bytes += text[pos++];
      continue;
    }
    if (pos + 1 >= text.size()) return fail("backslash at the end");
    const char kind = text[pos + 1];
    switch (kind) {
      case '"':
        quoted.bytes += '"';
        pos += 2;
        break;
      case '\\':
        quoted.bytes += '\\';
        pos += 2;
        break;
      case 'n':
        quoted.bytes += '\n';
        pos += 2;
        break;
      case 'r':
        quoted.bytes += '\r';
        pos += 2;
        break;
      case 't':
        quoted.bytes += '\t';
        pos += 2;
        break;
      case '0':
        quoted.bytes += '\0';
        pos += 2;
        break;
      case 'x': {
        if (text.size() - pos < 4) return fail("short \\x escape");
        const int high = hex_digit(text[pos + 2]), low = hex_digit(text[pos + 3]);
        if (high < 0 || low < 0) return fail("bad \\x escape");
        if (high < 8) return fail("\\x escape of an ASCII byte");
        quoted.bytes += static_cast<char>(high * 16 + low);
        quoted.has_byte_escape = true;
        pos += 4;
        break;
      }
      case 'u': {
        if (text.substr(pos + 2, 1) != "{") return fail("\\u without a brace");
        std::size_t digits_end = pos + 3;
        char32_t value = 0;
        for (; digits_end < text.size() && digits_end - pos - 3 < 6 && hex_digit(text[digits_end]) >= 0;
             ++digits_end) {
          value = value * 16 + static_cast<char32_t>(hex_digit(text[digits_end]));
        }
        if (digits_end == pos + 3 || text.substr(digits_end, 1) != "}") return fail("bad \\u escape");
        if (!is_unicode_scalar(value)) return fail("\\u escape of no Unicode scalar value");
        append_utf8(quoted.bytes, value);
        pos = digits_end + 1;
        break;
      }
      default:
        return fail(std::string("unknown escape \\") + kind);
    }
  }
}

// A text value of a record and the field that holds it (for a list, each element).
struct FieldText {
  std::string field;
  QuotedText text;
};

struct RecordReading {
  std::string name;                       // the outer record's variant name
  std::vector<std::string> nested_names;  // names of records held in fields
  std::vector<FieldText> texts;
};

// Reads `Name`, or `Name { field: value, ... }`, where a value is a quoted text, a
// decimal number, true, false, None, Some(value), a list of quoted texts [..] or a
// record. The whole rendering must be one record.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : text_(text) {}

  std::variant<RecordReading, CheckError> read() {
    RecordReading reading;
    if (!record(reading.name, reading)) return *error_;
    if (pos_ != text_.size()) {
      reject("text after the record");
      return *error_;
    }
    return reading;
  }

 private:
  // Records why the rendering is not well-formed; always false.
  bool reject(const std::string& what) {
    error_ = CheckError{what + " at " + std::to_string(pos_)};
    return false;
  }

  bool accept(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool expect(std::string_view word) {
    if (accept(word)) return true;
    return reject("expected \"" + std::string(word) + "\"");
  }

  // Characters in [first_low, first_high] then any of `rest`.
  std::string word(char first_low, char first_high, std::string_view rest) {
    const std::size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] >= first_low && text_[pos_] <= first_high) {
      ++pos_;
      while (pos_ < text_.size() && rest.find(text_[pos_]) != std::string_view::npos) ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  bool record(std::string& name, RecordReading& reading) {
    name = word('A', 'Z', "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    if (name.empty()) return reject("expected a record name");
    if (!accept(" { ")) return true;  // a record without fields
    do {
      const std::string field = word('a', 'z', "abcdefghijklmnopqrstuvwxyz_");
      if (field.empty()) return reject("expected a field name");
      if (!expect(": ") || !value(field, reading)) return false;
    } while (accept(", "));
    return expect(" }");
  }

  bool quoted(const std::string& field, RecordReading& reading) {
    auto read = read_quoted_text(text_, pos_);
    if (auto* failure = std::get_if<CheckError>(&read)) {
      error_ = *failure;
      return false;
    }
    auto& text = std::get<QuotedText>(read);
    pos_ = text.end;
    reading.texts.push_back({field, std::move(text)});
    return true;
  }

  bool value(const std::string& field, RecordReading& reading) {
    if (pos_ >= text_.size()) return reject("expected a value");
    const char c = text_[pos_];
    if (c == '"') return quoted(field, reading);
    if (c >= '0' && c <= '9') {
      const std::string digits = word('0', '9', "0123456789");
      if (digits.size() > 1 && digits[0] == '0') return reject("number with a leading zero");
      return true;
    }
    if (accept("true") || accept("false") || accept("None")) return true;
    if (accept("Some(")) return value(field, reading) && expect(")");
    if (accept("[")) {
      if (accept("]")) return true;
      do {
        if (text_.substr(pos_, 1) != "\"") return reject("expected a quoted text in a list");
        if (!quoted(field, reading)) return false;
      } while (accept(", "));
      return expect("]");
    }
    std::string nested;
    if (!record(nested, reading)) return false;
    reading.nested_names.push_back(nested);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::optional<CheckError> error_;
};

}  // namespace fuzzcheck
