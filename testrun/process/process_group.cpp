/*
 * Wraps setpgid, whose failures are ignored, and kill, which takes a negative id to mean a whole
 * group.
 */
#include "testrun/process/process_group.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace testrun {

void lead_own_process_group() { static_cast<void>(::setpgid(0, 0)); }

void lead_group_of(pid_t child) { static_cast<void>(::setpgid(child, child)); }

int signal_process_group(pid_t leader, int signal_number) {
  // Negated, 1 would signal every process the caller may signal, and 0 the caller's own group.
  if (leader <= 1) return EINVAL;
  return ::kill(-leader, signal_number) == 0 ? 0 : errno;
}

}  // namespace testrun
