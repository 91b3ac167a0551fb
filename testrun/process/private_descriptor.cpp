/*
 * Duplicates a low descriptor to 10 or above, already close-on-exec, and closes the old number;
 * otherwise it sets the flag in place.
 */
#include "testrun/process/private_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

namespace testrun {

int keep_descriptor_private(int fd) {
  if (fd < lowest_private_descriptor) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, lowest_private_descriptor);
    if (moved >= 0) {
      ::close(fd);
      // The old number is now closed, so callers must go on with the answer.
      return moved;
    }
  }
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return fd;
}

}  // namespace testrun
