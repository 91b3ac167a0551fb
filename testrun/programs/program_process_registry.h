#pragma once
// IWYU pragma: private
// The process groups of the programs this process has started and the temporary
// folders their workers use, recorded so that a runner told to end (a signal) can
// kill every group and remove every folder before it goes. Once that has begun, no
// group or folder is recorded any more: whoever started one ends it at once.

#include <sys/types.h>

#include <string>

namespace testrun {

// Records the group that `leader` leads, with the leader's process descriptor
// (-1 where there is none); false once the end has begun.
bool record_program_group(pid_t leader, int pid_fd);
// Forgets it: called before the leader is reaped, so that its id, which may then be
// given to another process, is never signalled.
void forget_program_group(pid_t leader);

// The same for a worker's temporary folder.
bool record_worker_folder(const std::string& path);
void forget_worker_folder(const std::string& path);

// Kills every recorded group, waits a short while for their leaders to end, and
// removes every recorded folder; nothing is recorded or forgotten after it (those
// calls wait), so that it is the last thing the process does before it ends.
void end_every_program_process();

}  // namespace testrun
