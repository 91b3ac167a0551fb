/*
 * Decides after each failure whether a test gets another try, sets the failed tries aside, and
 * hooks them onto the final record.
 */
#include "testrun/run/test_tries.h"

#include <utility>

namespace testrun {

std::size_t retries_of(const TestDescriptor& descriptor, std::size_t run_retries) {
  if (descriptor.is_benchmark()) return 0;
  return descriptor.retries.value_or(run_retries);
}

bool TestTryRecord::runs_again(FinishedTest& finished) {
  if (!is_failure(finished.outcome)) return false;
  const std::size_t failed_so_far = tries_ ? tries_->failed.size() : 0;
  if (failed_so_far >= retries_) return false;
  if (!tries_) {
    tries_ = std::make_unique<TestTries>();
    // The first try counts too: 2 retries allow 3 tries.
    tries_->allowed = retries_ + 1;
  }
  tries_->failed.push_back(
      FailedTry{std::move(finished.outcome), std::move(finished.output), finished.run_time});
  return true;
}

FinishedTest TestTryRecord::last_try(FinishedTest finished, KeptTries& kept) {
  if (!tries_) return finished;
  // Taken before the move, which leaves the object itself in place.
  finished.tries = tries_.get();
  kept.push_back(std::move(tries_));
  return finished;
}

}  // namespace testrun
