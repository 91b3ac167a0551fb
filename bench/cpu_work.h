#pragma once
// The fixed CPU work of the benchmarks' CPU-bound tests, shared by the runner's
// program and the GoogleTest programs so that both run the very same loop.

#include <cstdint>
#include <cstdlib>

namespace bench {

inline volatile std::uint64_t work_sink = 0;

// `rounds` steps of a xorshift generator: a dependent chain the compiler cannot fold.
inline std::uint64_t spin(std::uint64_t rounds) {
  std::uint64_t x = 88172645463325252ULL;
  for (std::uint64_t i = 0; i < rounds; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
  }
  return x;
}

// Rounds per CPU-bound test: BENCH_WORK_ROUNDS, else 600,000 (about 1.1-2 ms).
inline std::uint64_t work_rounds() {
  const char* text = std::getenv("BENCH_WORK_ROUNDS");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : std::uint64_t{600000};
}

// A number setting from the environment.
inline long count_setting(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::strtol(value, nullptr, 10) : fallback;
}

}  // namespace bench
