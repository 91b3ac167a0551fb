#pragma once
// Launching one entry of the run in the way the run's isolation says: on a thread
// of its own, in a test process, or on the lane's worker process.

#include <cstddef>
#include <memory>
#include <optional>

#include "testrun/core/descriptor.h"
#include "testrun/execution/run_test.h"

namespace testrun {

// Launches one entry as a test. Its FinishedTest always arrives through the queue;
// the result is the running thread, or nothing when the entry finished at once
// (ignored), ran on the calling thread, or ran on a worker while the calling thread
// waited.
std::optional<RunningTest> launch_test(const std::shared_ptr<LaunchSettings>& settings, bool force_ignore,
                                       std::size_t id, const TestDescriptor& descriptor);

}  // namespace testrun
