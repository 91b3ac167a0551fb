#pragma once
// IWYU pragma: private
// Each test process leads a process group of its own, so that a test that signals
// its group (kill(0, ...), a shell's `kill 0`) reaches only itself and what it
// started, and so that stopping a test stops what it started too.
//
// A group, not a session: a session of its own would also give each test process a
// scheduling group of its own where the system groups by session, which costs every
// test a good part of a millisecond. Test processes stay in the runner's session, as
// background groups: a test that reads a terminal it shares with the runner is
// stopped as any background job would be.

#include <sys/types.h>

namespace testrun {

// In a new test process, before its test runs: makes it the leader of a new
// process group. Its parent does the same for it (`lead_group_of`), so that the
// group exists by the time either learns of the other.
void lead_own_process_group();
void lead_group_of(pid_t child);

// Sends `signal_number` to every process left in the group that `leader` led;
// answers 0 or the errno (ESRCH when no process is left in it).
int signal_process_group(pid_t leader, int signal_number);

}  // namespace testrun
