/*
 * Makes the pidfd system calls by number, without C library wrappers; where the headers define no
 * number, opening gives an empty descriptor and signalling answers ENOSYS.
 */
#include "testrun/process/pid_fd.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace testrun {

OwnedFd open_pid_fd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  // Close-on-exec, as pidfd_open makes every descriptor.
  if (fd >= 0) return OwnedFd(static_cast<int>(fd));
#else
  static_cast<void>(pid);
#endif
  // A failed call ends here too, and its errno is not reported.
  return OwnedFd();
}

int signal_through_pid_fd(int pid_fd, int signal_number) {
#ifdef SYS_pidfd_send_signal
  if (::syscall(SYS_pidfd_send_signal, pid_fd, signal_number, nullptr, 0) == 0) return 0;
  return errno;
#else
  static_cast<void>(pid_fd);
  static_cast<void>(signal_number);
  return ENOSYS;
#endif
}

}  // namespace testrun
