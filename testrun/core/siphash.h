#pragma once
// IWYU pragma: private
// SipHash over a byte sequence; the shuffle uses SipHash-1-3 (one compression round,
// three finalisation rounds) with both keys zero.

#include <cstdint>
#include <string_view>

namespace testrun {

// SipHash with the given numbers of compression and finalisation rounds.
std::uint64_t siphash(std::string_view bytes, std::uint64_t key0, std::uint64_t key1, int compression_rounds,
                      int finalisation_rounds);

inline std::uint64_t siphash13(std::string_view bytes, std::uint64_t key0 = 0, std::uint64_t key1 = 0) {
  return siphash(bytes, key0, key1, 1, 3);
}

}  // namespace testrun
