#pragma once
// What the fuzz targets share: stopping on a broken property, and cutting the
// input into words.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzsupport {

inline std::string_view input_bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// `bytes` with every byte outside printable ASCII (and the backslash) written as \xNN,
// so that a failure report shows binary values readably.
inline std::string printable(std::string_view bytes) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text += c;
    } else {
      text += "\\x";
      text += hex_digits[byte >> 4];
      text += hex_digits[byte & 0xF];
    }
  }
  return text;
}

// Reports the broken property and ends the process; libFuzzer keeps the input that
// did it as a crash reproducer.
[[noreturn]] inline void property_failed(std::string_view what, std::string_view detail = {}) {
  const std::string shown = printable(detail);
  std::fprintf(stderr, "\n==== property violated: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!shown.empty()) std::fprintf(stderr, "==== %s\n", shown.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void require(bool holds, std::string_view what, std::string_view detail = {}) {
  if (!holds) property_failed(what, detail);
}

// The input cut at every NUL byte: "a\0\0b" gives "a", "" and "b"; an empty input gives
// no words. Words past `max_words` are dropped, so that the work per input stays bounded.
inline std::vector<std::string> split_words(std::string_view bytes, std::size_t max_words) {
  std::vector<std::string> words;
  if (bytes.empty()) return words;
  std::size_t start = 0;
  while (words.size() < max_words) {
    const std::size_t end = bytes.find('\0', start);
    words.emplace_back(
        bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return words;
}

}  // namespace fuzzsupport
