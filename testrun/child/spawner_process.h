#pragma once
// IWYU pragma: private
// The spawner's side: a helper process that starts each test process on request.
// The runner forks its first spawner while it is still single-threaded; it starts
// any later one (and the first, when the program has threads before the run) from
// the program file. A spawner forks its test processes where it may: forking this
// small process costs a test far less than starting the program file afresh, and
// the test finds the program exactly as it was before the run began. Where a fork
// would lack threads that the program had started (or when the runner asks), it
// starts them from the program file instead.
//
// Its test processes, not the runner, are its children: a test that stops or ends
// its parent stops or ends the spawner, which the runner replaces, never the runner.

#include <sys/types.h>

#include <span>

#include "testrun/core/descriptor.h"
#include "testrun/core/owned_fd.h"

namespace testrun {

// Serves the requests that arrive on `socket` (see spawner_messages.h) for the
// tests of `registry`, as given to the runner, until the runner closes its end or
// ends; then ends this process. Forks test processes only when `may_fork`. Never
// writes to the console; always leaves through _exit. `runner` is the process id
// of the runner that started this process.
[[noreturn]] void serve_as_spawner(OwnedFd socket, std::span<const TestDescriptor> registry, pid_t runner,
                                   bool may_fork);

}  // namespace testrun
