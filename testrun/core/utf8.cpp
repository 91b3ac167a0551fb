/*
 * Checks, repairs and writes UTF-8. is_valid_utf8 and decode_utf8_lossy both walk the bytes with
 * valid_sequence_length, which judges one sequence at a time: the first stops at a bad one, the
 * second replaces it and goes on. append_utf8 goes the other way, from a code point to bytes.
 */
#include "testrun/core/utf8.h"

#include <cstddef>

namespace testrun {
namespace {

// Length of the valid sequence starting at `pos`, or 0 when the bytes there do not
// start one. `*invalid_length` receives the length of the maximal invalid subpart.
std::size_t valid_sequence_length(std::string_view s, std::size_t pos, std::size_t* invalid_length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(pos);
  *invalid_length = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  // C0 and C1 could start only overlong forms, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // The narrowed second byte keeps out overlong forms (E0 80 80), surrogates (ED A0 80) and code
    // points above 10FFFF (F4 90 80 80).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // In E2 82 41, 82 passes and 41 fails, which leaves *invalid_length at 2: decoding resumes at 41
  // and keeps that letter.
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= s.size()) return 0;
    const unsigned char c = byte(pos + k);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (c < lo || c > hi) return 0;
    *invalid_length = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t invalid = 0;
    const std::size_t n = valid_sequence_length(bytes, pos, &invalid);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t invalid = 0;
    const std::size_t n = valid_sequence_length(bytes, pos, &invalid);
    if (n == 0) {
      // U+FFFD takes three bytes and may stand for a single one, so out can outgrow its reserve.
      out += "\xEF\xBF\xBD";
      pos += invalid;
    } else {
      out.append(bytes.substr(pos, n));
      pos += n;
    }
  }
  return out;
}

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // 0x20AC comes here and gives E2 82 AC.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace testrun
