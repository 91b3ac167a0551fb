/*
 * Turns arbitrary bytes into HTML-ready text in one pass. The input is first repaired into valid
 * UTF-8, and the rest relies on that: a sequence's length is read from its lead byte alone, and
 * continuation bytes are not checked again. One-byte sequences take the ASCII path, which escapes
 * markup and draws control pictures. Longer ones are decoded only to decide whether they are
 * copied as they stand or replaced by U+FFFD.
 */
#include "testrun/reports/html_text.h"

#include <cstddef>
#include <cstdint>

#include "testrun/core/utf8.h"

namespace testrun {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Length of the (valid) UTF-8 sequence that `lead` begins.
std::size_t sequence_length(unsigned char lead) {
  // A continuation byte (0x80 to 0xBF) would also fall into the two-byte case, so the caller must
  // stand at the start of a sequence.
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

std::uint32_t code_point(std::string_view sequence) {
  const auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(sequence[i]));
  };
  switch (sequence.size()) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

bool is_c1_control(std::uint32_t c) { return c >= 0x80 && c <= 0x9F; }

// The last two code points of each plane are noncharacters. The mask drops the plane and the
// lowest bit, so U+1FFFF gives 0xFFFE and matches.
bool is_noncharacter(std::uint32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

// The control picture of an ASCII control character: U+2400 + c, and U+2421 for DEL.
void append_picture(std::string& out, unsigned char c) {
  // All pictures need three bytes in UTF-8: 0x1B becomes U+241B, written as E2 90 9B.
  const std::uint32_t picture = c == 0x7F ? 0x2421 : 0x2400 + c;
  out += static_cast<char>(0xE0 | (picture >> 12));
  out += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (picture & 0x3F));
}

void append_ascii(std::string& out, unsigned char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      return;
    case '<':
      out += "&lt;";
      return;
    case '>':
      out += "&gt;";
      return;
    case '"':
      out += "&quot;";
      return;
    case '\'':
      out += "&#39;";
      return;
    case '\t':
    case '\n':
      out += static_cast<char>(c);
      return;
    default:
      if (c < 0x20 || c == 0x7F) {
        append_picture(out, c);
      } else {
        out += static_cast<char>(c);
      }
  }
}

}  // namespace

std::string html_text(std::string_view bytes) {
  const std::string text = decode_utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t pos = 0; pos < text.size();) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = sequence_length(lead);
    const std::string_view sequence = std::string_view(text).substr(pos, length);
    pos += length;
    if (length == 1) {
      append_ascii(out, lead);
      continue;
    }
    const std::uint32_t c = code_point(sequence);
    if (is_c1_control(c) || is_noncharacter(c)) {
      out += replacement_character;
    } else {
      out += sequence;
    }
  }
  return out;
}

}  // namespace testrun
