#pragma once
// UTF-8 decoding for command-line words: words arrive as raw bytes and become text
// only where a text value is expected.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovra::cli {

// One step of decoding: the code point at a position and the bytes it spans. When
// the bytes there are not well-formed UTF-8, `valid` is false and `length` covers
// the maximal invalid subpart (at least one byte).
struct DecodedChar {
  char32_t code_point = 0;
  std::size_t length = 1;
  bool valid = false;
};

// Decodes the character starting at `pos` (pos < bytes.size()). Overlong forms,
// surrogates and values above U+10FFFF are invalid.
DecodedChar decode_char(std::string_view bytes, std::size_t pos);

bool is_valid_utf8(std::string_view bytes);

// `bytes` with every invalid subpart replaced by U+FFFD, for messages shown to people.
std::string decode_lossy(std::string_view bytes);

}  // namespace tovra::cli
