/*
 * Hashes bytes to 64 bits: siphash seeds four words from the two keys, feeds them the input as
 * 64-bit blocks through compress, then runs the closing rounds and xors the words together.
 */
#include "testrun/core/siphash.h"

#include <bit>
#include <cstddef>

namespace testrun {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void compress(std::uint64_t m, int rounds) {
    v3 ^= m;
    for (int i = 0; i < rounds; ++i) round();
    v0 ^= m;
  }
};

// Needs n of at most 8, as a larger shift would be undefined; shifting gives the same value on any
// host byte order.
std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) value |= std::uint64_t{p[i]} << (8 * i);
  return value;
}

}  // namespace

std::uint64_t siphash(std::string_view bytes, std::uint64_t key0, std::uint64_t key1, int compression_rounds,
                      int finalisation_rounds) {
  SipState s{key0 ^ 0x736f6d6570736575ULL, key1 ^ 0x646f72616e646f6dULL, key0 ^ 0x6c7967656e657261ULL,
             key1 ^ 0x7465646279746573ULL};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const std::size_t whole = size - size % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le(data + i, 8), compression_rounds);
  // For 11 bytes, whole is 8: the 3 left over fill the low bits and the length the top byte, so
  // one more zero byte at the end still changes the block.
  const std::uint64_t last = load_le(data + whole, size - whole) | (std::uint64_t{size & 0xff} << 56);
  s.compress(last, compression_rounds);
  s.v2 ^= 0xff;
  for (int i = 0; i < finalisation_rounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace testrun
