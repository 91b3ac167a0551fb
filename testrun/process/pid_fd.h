#pragma once
// IWYU pragma: private
// Process descriptors: a descriptor that refers to one process for as long as the
// descriptor is open, so that waiting for its end and signalling it can never
// reach another process that was given the same id later.

#include <sys/types.h>

#include "testrun/core/owned_fd.h"

namespace testrun {

// A descriptor for process `pid` (poll() finds it readable once the process has
// ended), or an empty one where the system has none or the process is gone. Opened
// by the process's parent before it reaps it, it refers to that very process.
OwnedFd open_pid_fd(pid_t pid);

// Sends `signal_number` to the process `pid_fd` refers to; answers 0 or the errno
// (ESRCH once it has been reaped, ENOSYS where the system cannot).
int signal_through_pid_fd(int pid_fd, int signal_number);

}  // namespace testrun
