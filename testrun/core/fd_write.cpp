#include "testrun/core/fd_write.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "testrun/core/console_lock.h"

namespace testrun {

IoResult write_all(int fd, std::string_view bytes) {
  // Console writes are serialised so that a fatal report can hold both streams.
  std::optional<ConsoleWriteGuard> guard;
  if (fd == STDOUT_FILENO || fd == STDERR_FILENO) guard.emplace();
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return io_error_from_errno(errno);
    }
    if (written == 0) return io_error_from_errno(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace testrun
