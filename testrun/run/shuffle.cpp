/*
 * Hashes the whole name list once, then drives a Fisher-Yates shuffle with a chain of hashes
 * started from the seed, so renaming or adding one test can reorder all of them.
 */
#include "testrun/run/shuffle.h"

#include <string>
#include <utility>

#include "testrun/core/siphash.h"

namespace testrun {
namespace {

void append_le64(std::string& bytes, std::uint64_t value) {
  // Shifting keeps the bytes independent of the host's byte order: 258 gives 2, 1, then six zeros.
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Hash over: n; then per test 2, its name bytes, 0xFF and 0 (numbers as 64-bit little endian).
std::uint64_t names_hash(std::span<const std::string_view> names) {
  std::string bytes;
  append_le64(bytes, names.size());
  for (const std::string_view name : names) {
    append_le64(bytes, 2);
    bytes += name;
    bytes += '\xff';
    append_le64(bytes, 0);
  }
  return siphash13(bytes);
}

}  // namespace

std::vector<std::size_t> shuffled_order(std::span<const std::string_view> names, std::uint64_t seed) {
  const std::size_t n = names.size();
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  const std::uint64_t hash = names_hash(names);
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < n; ++i) {
    std::string block;
    append_le64(block, state);
    append_le64(block, hash);
    state = siphash13(block);
    // The divisor is at least 1, and j stays within i to n - 1: n = 5, i = 2, state 10 gives 2 +
    // 10 % 3 = 3.
    const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
    std::swap(order[i], order[j]);
  }
  return order;
}

}  // namespace testrun
