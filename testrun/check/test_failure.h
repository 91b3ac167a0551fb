#pragma once
// IWYU pragma: private
// The failure value a failed check raises and the runner catches, and the
// out-of-line paths that raise or record one with a message already built.

#include <string>

#include "testrun/check/failure.h"
#include "testrun/core/source_position.h"

namespace testrun {

struct TestFailure {
  std::string message;
  SourcePosition position;
};

// Writes the failure report for `message` at `position` to the current thread's
// error stream, then raises TestFailure.
[[noreturn]] void fail_at(std::string message, SourcePosition position);

namespace detail {

// Records a failed expectation: writes its failure report like a check and keeps
// its message, so that the test fails when it ends. Outside a test (on a thread
// the runner does not know) it raises the failure as a check does.
void expectation_failed(std::string message, SourcePosition where);

}  // namespace detail
}  // namespace testrun
