#pragma once
// IWYU pragma: private
// The worker's side of worker isolation: a process started as test processes are
// (forked by the spawner, or spawned from the program file) that runs one test after
// another as thread mode runs them, each on a new thread named after the test, and
// hands each result to the runner (messages in worker_messages.h).
//
// What the worker's tests write to descriptors 1 and 2 (the standard streams, C
// stdio, raw writes) goes into one pipe that the runner reads, so it is out of the
// worker as soon as it is written. Fatal signals keep their default actions, and
// exit() ends the worker with the status given (worker_exit.h): a crash, an exit or a
// hang ends or stops the whole worker, and the runner judges the test it was running
// from how the process ended, as it judges a test process. The worker marks each run
// on a page it shares with the runner just before the test's thread starts
// (worker_state.h), so that a worker that dies between tests blames none.

#include <sys/types.h>

#include <optional>
#include <span>

#include "testrun/core/descriptor.h"

namespace testrun {

// Serves the runner on `channel` (the socket end the runner gave this process) for
// the tests of `registry`, the table as given, until the runner closes its end; then
// ends this process. `parent` is the process this one must end with. The worker
// leads its own process group, and keeps its channel off the descriptors 0 to 9,
// close-on-exec, so that programs its tests start do not inherit it.
[[noreturn]] void serve_as_worker(std::span<const TestDescriptor> registry, int channel,
                                  std::optional<pid_t> parent);

}  // namespace testrun
