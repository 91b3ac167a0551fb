/*
 * Judges an outcome by its variant alternative alone, so Ok, Ignored and Measured give false.
 */
#include "testrun/core/outcome.h"

namespace testrun {

bool is_failure(const TestOutcome& outcome) {
  return std::holds_alternative<outcome::Failed>(outcome) ||
         std::holds_alternative<outcome::FailedWithMessage>(outcome) ||
         std::holds_alternative<outcome::TimeLimitExceeded>(outcome);
}

}  // namespace testrun
