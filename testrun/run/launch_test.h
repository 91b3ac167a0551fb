#pragma once
// Launching one entry of the run through the lane's launcher, in the way the run's
// isolation says; an ignored entry finishes at once.

#include <cstddef>
#include <memory>
#include <optional>

#include "testrun/core/descriptor.h"
#include "testrun/execution/run_test.h"
#include "testrun/run/test_launcher.h"

namespace testrun {

// Launches one entry as a test. Its FinishedTest always arrives through the queue;
// the result is the running thread, or nothing when the entry finished at once
// (ignored) or ran on the calling thread.
std::optional<RunningTest> launch_test(LaneLauncher& lane, const std::shared_ptr<LaunchSettings>& settings,
                                       bool force_ignore, std::size_t id, const TestDescriptor& descriptor);

}  // namespace testrun
