/*
 * Splits raw bytes into UTF-8 code points, one step at a time. decode_char judges the bytes at one
 * position, and the other two functions walk a text by adding up the step lengths. A step spans at
 * least one byte even when it is invalid, so both walks end. Validation stops at the first invalid
 * step, while lossy decoding writes one replacement character for it and goes on.
 */
#include "cli/utf8_text.h"

namespace tovra::cli {

DecodedChar decode_char(std::string_view bytes, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return DecodedChar{lead, 1, true};

  std::size_t continuation = 0;
  char32_t code_point = 0;
  unsigned char low = 0x80;   // bounds of the second byte; they rule out overlong
  unsigned char high = 0xBF;  // forms, surrogates and values above U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    code_point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    code_point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return DecodedChar{};
  }

  for (std::size_t k = 1; k <= continuation; ++k) {
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (pos + k >= bytes.size() || byte(pos + k) < lo || byte(pos + k) > hi) {
      // The byte that broke the sequence is not counted, so it is decoded afresh: E2 82 41 gives
      // an invalid step of two bytes, then "A".
      return DecodedChar{0, k, false};
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    code_point = (code_point << 6) | (byte(pos + k) & 0x3Fu);
  }
  return DecodedChar{code_point, continuation + 1, true};
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const DecodedChar decoded = decode_char(bytes, pos);
    if (!decoded.valid) return false;
    pos += decoded.length;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const DecodedChar decoded = decode_char(bytes, pos);
    if (decoded.valid) {
      text.append(bytes.substr(pos, decoded.length));
    } else {
      text += "\xEF\xBF\xBD";
    }
    pos += decoded.length;
  }
  return text;
}

}  // namespace tovra::cli
