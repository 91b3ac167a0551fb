#pragma once
// IWYU pragma: private
// Bencher: the measuring object handed to a benchmark routine.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace testrun {

class Bencher {
 public:
  // Bytes the routine processes per iteration; gives the throughput when not 0.
  std::uint64_t bytes = 0;

  // Measures `routine`: calibrates a batch size that takes about a millisecond,
  // then records `sample_count` samples of nanoseconds per iteration.
  template <class Routine>
  void iter(Routine&& routine) {
    using Clock = std::chrono::steady_clock;
    std::uint64_t batch = 1;
    for (;;) {
      const auto start = Clock::now();
      for (std::uint64_t i = 0; i < batch; ++i) routine();
      const auto elapsed = Clock::now() - start;
      if (elapsed >= std::chrono::milliseconds(1) || batch >= (std::uint64_t{1} << 30)) break;
      batch *= 2;
    }
    samples_.clear();
    for (int s = 0; s < sample_count; ++s) {
      const auto start = Clock::now();
      for (std::uint64_t i = 0; i < batch; ++i) routine();
      const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
      samples_.push_back(elapsed.count() / static_cast<double>(batch));
    }
  }

  // Nanoseconds per iteration of each sample; a single zero when the routine never measured.
  std::vector<double> samples() const { return samples_.empty() ? std::vector<double>{0.0} : samples_; }

 private:
  static constexpr int sample_count = 50;
  std::vector<double> samples_;
};

}  // namespace testrun
