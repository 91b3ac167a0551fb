#include "testrun/run/marker_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace testrun {

IoResult touch_file(const std::string& path) {
  // A path with an embedded NUL would silently name a different file.
  if (path.find('\0') != std::string::npos) return io_error_from_errno(EINVAL);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io_error_from_errno(errno);
  ::close(fd);
  return {};
}

IoValue<PrematureExitFile> PrematureExitFile::create(std::optional<std::string> path) {
  if (path) {
    if (IoResult touched = touch_file(*path); !touched.ok()) return touched.error();
  }
  return PrematureExitFile(std::move(path));
}

IoResult PrematureExitFile::remove_at_normal_end() {
  if (!path_) return {};
  // Already gone is as good as removed.
  if (::unlink(path_->c_str()) != 0 && errno != ENOENT) return io_error_from_errno(errno);
  path_.reset();
  return {};
}

}  // namespace testrun
