#pragma once
// IWYU pragma: private
// Judging a test that ran in a child process of its own, from how the process
// ended and the result it handed back, if any.
//
// A child that handed back a result and exited normally is judged like a test on a
// thread. Any other end fails the test with a message that says why, whatever its
// expected failure: a crash, an early exit, a time-out or a child lost with its
// spawner is never the failure that a test expects.

#include <chrono>
#include <optional>
#include <string>

#include "testrun/core/descriptor.h"
#include "testrun/core/outcome.h"
#include "testrun/options/runner_options.h"
#include "testrun/process/child_result.h"

namespace testrun {

struct ProcessEnd {
  int wait_status = 0;                   // as waitpid reports it
  std::optional<ChildResult> result;     // the result handed back, when one arrived whole
  bool result_unreadable = false;        // bytes arrived on the result pipe that do not decode
  std::optional<std::string> timeout;    // the time-out's failure message when the child was stopped for it
  bool lost = false;                     // its spawner failed before it reported the child's end
  bool ran_again = false;                // the test ran again after its first child was lost
  bool reported_more_than_once = false;  // a second result, or more after the result
};

// "11 (SIGSEGV)"; a signal without a known name is shown by its number alone.
std::string signal_description(int signal_number);

TestOutcome judge_test_process(const TestDescriptor& descriptor, const ProcessEnd& end,
                               const std::optional<TimeOptions>& time_options);

}  // namespace testrun
