#pragma once
// IWYU pragma: private
// The tries of one test that may run again after failing: whether it runs again,
// and its record once it has run for the last time.

#include <cstddef>
#include <deque>
#include <memory>

#include "testrun/core/descriptor.h"
#include "testrun/core/outcome.h"

namespace testrun {

// How many more times `descriptor` runs after a failed try: its own option, else
// `run_retries`; never for a benchmark.
std::size_t retries_of(const TestDescriptor& descriptor, std::size_t run_retries);

// The tries of the run's tests that ran again, kept until the run ends: their
// records point at them.
using KeptTries = std::deque<std::unique_ptr<const TestTries>>;

class TestTryRecord {
 public:
  explicit TestTryRecord(std::size_t retries) : retries_(retries) {}

  // Whether the test runs again after the try that ended in `finished`: the try
  // failed and tries are left. The failed try is then kept, moved out of `finished`.
  bool runs_again(FinishedTest& finished);

  // The test's record: its last try, carrying the tries before it when there were
  // any, which move to `kept`.
  FinishedTest last_try(FinishedTest finished, KeptTries& kept);

 private:
  std::size_t retries_;
  std::unique_ptr<TestTries> tries_;  // made at the first failed try
};

}  // namespace testrun
