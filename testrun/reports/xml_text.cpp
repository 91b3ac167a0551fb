#include "testrun/reports/xml_text.h"

#include <cstddef>

#include "testrun/core/utf8.h"

namespace testrun {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

bool is_forbidden_control(unsigned char byte) {
  return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

// U+FFFE and U+FFFF in UTF-8 (EF BF BE, EF BF BF).
bool is_forbidden_noncharacter(std::string_view text, std::size_t pos) {
  return text.substr(pos, 2) == "\xEF\xBF" && pos + 2 < text.size() &&
         (text[pos + 2] == '\xBE' || text[pos + 2] == '\xBF');
}

// Replaces every occurrence of `from` by `to`, scanning left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, start)) {
    out.append(text.substr(start, found - start));
    out.append(to);
    start = found + from.size();
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace

std::string xml_characters(std::string_view bytes) {
  const std::string text = decode_utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (is_forbidden_control(static_cast<unsigned char>(text[pos]))) {
      out += replacement_character;
    } else if (is_forbidden_noncharacter(text, pos)) {
      out += replacement_character;
      pos += 2;
    } else {
      out += text[pos];
    }
  }
  return out;
}

std::string xml_attribute(std::string_view bytes) {
  const std::string text = xml_characters(bytes);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string cdata_text(std::string_view bytes) {
  const std::string text = xml_characters(bytes);
  // Each line becomes one section; a line feed or carriage return closes a section,
  // stands as a character reference, and opens the next. Inside a section an XML
  // reader would turn a carriage return into a line feed, so neither stays there.
  // Only the sections made empty by two consecutive line ends are dropped, so text
  // that itself looks like an empty section is never touched.
  std::string out = "<![CDATA[";
  std::size_t start = 0;
  std::string_view line_end;  // the reference of the line end before this line
  bool first = true;
  while (true) {
    const std::size_t end = text.find_first_of("\n\r", start);
    const bool last = end == std::string::npos;
    const std::string_view line =
        std::string_view(text).substr(start, last ? std::string_view::npos : end - start);
    if (!first) {
      out += line_end;
      if (!line.empty() || last) out += "<![CDATA[";
    }
    out += replace_all(replace_all(line, "]]>", "]]]]><![CDATA[>"), "<?", "<]]><![CDATA[?");
    if (first || !line.empty() || last) out += "]]>";
    if (last) break;
    line_end = text[end] == '\n' ? "&#xA;" : "&#13;";
    first = false;
    start = end + 1;
  }
  return out;
}

}  // namespace testrun
