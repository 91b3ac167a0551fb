#pragma once
// The spawner's side: a helper process, forked from the runner while it is still
// single-threaded, that forks each test process on request. Forking this small
// process costs a test far less than starting the program file afresh, and the
// test finds the program exactly as it was before the run began.

#include <sys/types.h>

#include <span>

#include "testrun/core/descriptor.h"
#include "testrun/isolation/owned_fd.h"

namespace testrun {

// Serves the requests that arrive on `socket` (see spawner_messages.h) for the
// tests of `registry`, as given to the runner, until the runner closes its end or
// ends; then ends this process. Never writes to the console; always leaves through
// _exit. `runner` is the process id of the runner that forked this process.
[[noreturn]] void serve_as_spawner(OwnedFd socket, std::span<const TestDescriptor> registry, pid_t runner);

}  // namespace testrun
