#pragma once
// IWYU pragma: private
// UTF-8 checks and lossy decoding: bytes stay bytes until the one place they are shown as text.

#include <cstdint>
#include <string>
#include <string_view>

namespace testrun {

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every invalid sequence replaced by U+FFFD (one replacement per maximal
// invalid subpart, as the Unicode standard recommends).
std::string decode_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of the Unicode scalar value `code`.
void append_utf8(std::string& out, std::uint32_t code);

}  // namespace testrun
