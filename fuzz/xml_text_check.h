#pragma once
// Strict readers of the two XML text forms the JUnit report writes: a double-quoted
// attribute value and character content made of CDATA sections and character
// references. Each returns the characters the text stands for, or why it is not
// well-formed XML 1.0.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "fuzz/check_error.h"
#include "fuzz/utf8_check.h"

namespace fuzzcheck {

// XML 1.0 Char: tab, line feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
inline bool is_xml_char(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Nothing when `text` is well-formed UTF-8 holding XML characters only.
inline std::variant<std::monostate, CheckError> check_xml_characters(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = decode_utf8_char(text, pos);
    if (!decoded) return CheckError{"ill-formed UTF-8 at " + std::to_string(pos)};
    if (!is_xml_char(decoded->value)) return CheckError{"character XML forbids at " + std::to_string(pos)};
    pos += decoded->length;
  }
  return std::monostate{};
}

// The reference starting at `pos` (text[pos] == '&'): one of the five predefined
// entities or a character reference to an XML character. Appends what it stands for
// and moves `pos` past it.
inline std::variant<std::monostate, CheckError> read_reference(std::string_view text, std::size_t& pos,
                                                               std::string& out) {
  const std::size_t end = text.find(';', pos);
  if (end == std::string_view::npos) return CheckError{"'&' without ';' at " + std::to_string(pos)};
  const std::string_view name = text.substr(pos + 1, end - pos - 1);
  pos = end + 1;
  constexpr std::pair<std::string_view, char> entities[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [entity, character] : entities) {
    if (name == entity) {
      out += character;
      return std::monostate{};
    }
  }
  if (name.size() < 2 || name[0] != '#') return CheckError{"unknown reference &" + std::string(name) + ";"};
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8)
    return CheckError{"bad character reference &" + std::string(name) + ";"};
  char32_t value = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return CheckError{"bad character reference &" + std::string(name) + ";"};
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
  }
  if (!is_xml_char(value))
    return CheckError{"reference to a character XML forbids: &" + std::string(name) + ";"};
  append_utf8(out, value);
  return std::monostate{};
}

// A double-quoted attribute value (without its quotes). Besides '<', '&' outside a
// reference and '"', raw tab, line feed and carriage return are refused: attribute-value
// normalisation would turn them into blanks, so they must arrive as references.
inline std::variant<std::string, CheckError> decode_attribute_value(std::string_view text) {
  const auto characters = check_xml_characters(text);
  if (const auto* failure = std::get_if<CheckError>(&characters)) return *failure;
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char c = text[pos];
    if (c == '<' || c == '"') return CheckError{std::string("raw '") + c + "' at " + std::to_string(pos)};
    if (c == '\t' || c == '\n' || c == '\r') {
      return CheckError{"raw white space that normalisation changes at " + std::to_string(pos)};
    }
    if (c == '&') {
      auto read = read_reference(text, pos, out);
      if (auto* failure = std::get_if<CheckError>(&read)) return *failure;
      continue;
    }
    out += c;
    ++pos;
  }
  return out;
}

// Raw text as an XML reader hands it on: every carriage return, alone or before a
// line feed, becomes one line feed (end-of-line handling applies inside CDATA too).
inline std::string with_normalised_line_ends(std::string_view raw) {
  std::string out;
  for (std::size_t pos = 0; pos < raw.size(); ++pos) {
    if (raw[pos] != '\r') {
      out += raw[pos];
      continue;
    }
    out += '\n';
    if (pos + 1 < raw.size() && raw[pos + 1] == '\n') ++pos;
  }
  return out;
}

// Character content made only of CDATA sections and character references, read as
// an XML reader reads it: only a character reference keeps a carriage return.
inline std::variant<std::string, CheckError> decode_cdata_content(std::string_view text) {
  constexpr std::string_view open = "<![CDATA[";
  constexpr std::string_view close = "]]>";
  const auto characters = check_xml_characters(text);
  if (const auto* failure = std::get_if<CheckError>(&characters)) return *failure;
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    if (text.substr(pos, open.size()) == open) {
      const std::size_t end = text.find(close, pos + open.size());
      if (end == std::string_view::npos)
        return CheckError{"CDATA section not closed at " + std::to_string(pos)};
      out += with_normalised_line_ends(text.substr(pos + open.size(), end - pos - open.size()));
      pos = end + close.size();
    } else if (text[pos] == '&' && text.substr(pos, 2) == "&#") {
      auto read = read_reference(text, pos, out);
      if (auto* failure = std::get_if<CheckError>(&read)) return *failure;
    } else {
      return CheckError{"text outside a CDATA section or reference at " + std::to_string(pos)};
    }
  }
  return out;
}

}  // namespace fuzzcheck
