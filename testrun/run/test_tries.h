#pragma once
// IWYU pragma: private
// The tries of one test that may run again after failing: whether it runs again,
// and its record once it has run for the last time.

#include <cstddef>
#include <memory>

#include "testrun/core/descriptor.h"
#include "testrun/core/outcome.h"

namespace testrun {

// How many more times `descriptor` runs after a failed try: its own option, else
// `run_retries`; never for a benchmark.
std::size_t retries_of(const TestDescriptor& descriptor, std::size_t run_retries);

class TestTryRecord {
 public:
  explicit TestTryRecord(std::size_t retries) : retries_(retries) {}

  // Whether the test runs again after the try that ended in `finished`: the try
  // failed and tries are left. The failed try is then kept, moved out of `finished`.
  bool runs_again(FinishedTest& finished);

  // The test's record: its last try, carrying the tries before it when there were any.
  FinishedTest last_try(FinishedTest finished) const;

 private:
  std::size_t retries_;
  std::shared_ptr<TestTries> tries_;  // made at the first failed try
};

}  // namespace testrun
