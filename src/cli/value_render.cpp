// Diagnostic rendering of single field values: texts, numbers, flags, lists, paths.
#include <cstdio>
#include <span>

#include "cli/command_model.h"
#include "cli/utf8_text.h"

namespace tovra::cli {
namespace {

// Both ends belong to the range.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

// The early return relies on ascending ranges that do not overlap; a new range put out of order
// could be missed. For 0x00A0, the invisible ranges up to 0x009F are passed, and 0x00AD then ends
// the search.
bool in_ranges(char32_t cp, std::span<const CodePointRange> ranges) {
  for (const CodePointRange& range : ranges) {
    if (cp < range.first) return false;  // ranges are sorted
    if (cp <= range.last) return true;
  }
  return false;
}

// Characters with no visible form of their own: controls, invisible format
// characters, separators that break lines, private use and noncharacters.
constexpr CodePointRange invisible_ranges[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x061C, 0x061C},   {0x180E, 0x180E},
    {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0xE000, 0xF8FF},   {0xFDD0, 0xFDEF},
    {0xFEFF, 0xFEFF}, {0xFFF0, 0xFFFB}, {0xFFFE, 0xFFFF}, {0xE0000, 0xE007F}, {0xF0000, 0x10FFFF},
};

// Combining marks: the combining blocks, variation selectors, and the marks of
// Cyrillic, Hebrew, Arabic and Devanagari.
constexpr CodePointRange combining_ranges[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489},   {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7},   {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4},   {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0903},
    {0x093A, 0x093C}, {0x093E, 0x094F},   {0x0951, 0x0957}, {0x0962, 0x0963}, {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF},   {0x302A, 0x302F}, {0x3099, 0x309A}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xE0100, 0xE01EF},
};

// A combining mark would attach to the character before it, possibly the opening quote, so it is
// escaped like an invisible character.
bool needs_code_point_escape(char32_t cp) {
  return in_ranges(cp, invisible_ranges) || in_ranges(cp, combining_ranges);
}

// The buffer is ample, as the largest code point, 10ffff, takes six digits and the terminator.
void append_hex(std::string& out, unsigned long value) {
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%lx", value);
  out.append(digits, static_cast<std::size_t>(length));
}

}  // namespace

std::string render_text(std::string_view bytes) {
  std::string out;
  // The extra two bytes are for the quotes; escapes can still make the text grow beyond this.
  out.reserve(bytes.size() + 2);
  out += '"';
  for (std::size_t pos = 0; pos < bytes.size();) {
    const DecodedChar decoded = decode_char(bytes, pos);
    if (!decoded.valid) {
      // Invalid bytes are written one by one instead of being replaced, so the output still tells
      // which bytes were there: E2 82 at the end of a text becomes \xe2\x82.
      for (std::size_t k = 0; k < decoded.length; ++k) {
        out += "\\x";
        const auto byte = static_cast<unsigned char>(bytes[pos + k]);
        if (byte < 0x10) out += '0';
        append_hex(out, byte);
      }
    } else {
      switch (decoded.code_point) {
        case U'"':
          out += "\\\"";
          break;
        case U'\\':
          out += "\\\\";
          break;
        case U'\n':
          out += "\\n";
          break;
        case U'\r':
          out += "\\r";
          break;
        case U'\t':
          out += "\\t";
          break;
        case U'\0':
          out += "\\0";
          break;
        default:
          if (needs_code_point_escape(decoded.code_point)) {
            out += "\\u{";
            append_hex(out, decoded.code_point);
            out += '}';
          } else {
            out.append(bytes.substr(pos, decoded.length));
          }
      }
    }
    pos += decoded.length;
  }
  out += '"';
  return out;
}

std::string render_value(std::string_view text) { return render_text(text); }
std::string render_value(const std::string& text) { return render_text(text); }
// Without this overload a string literal would pick the bool one, because a pointer converts to
// bool by a standard conversion, which ranks above the conversion to a string class. The pointer
// must not be null.
std::string render_value(const char* text) { return render_text(text); }
std::string render_value(bool flag) { return flag ? "true" : "false"; }
std::string render_value(std::uint64_t number) { return std::to_string(number); }
std::string render_value(std::uint32_t number) { return std::to_string(number); }

// Quoting each word keeps its boundaries visible: the words a and "b c" give ["a", "b c"], and an
// empty list gives [].
std::string render_value(const std::vector<std::string>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) out += ", ";
    out += render_text(words[i]);
  }
  out += ']';
  return out;
}

}  // namespace tovra::cli
