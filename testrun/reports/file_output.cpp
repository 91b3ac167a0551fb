/*
 * Holds a report in memory and touches the file's contents only on a flush. `create` proves the
 * path writable by creating the file and removing it again, so a file already there is gone from
 * that point, and the path stays empty until the first `flush`.
 */
#include "testrun/reports/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace testrun {
namespace {

IoValue<int> create_or_empty(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io_error_from_errno(errno);
  return fd;
}

}  // namespace

IoValue<std::unique_ptr<FileOutput>> FileOutput::create(const std::string& path) {
  // A path with an embedded NUL would silently name a different file.
  if (path.find('\0') != std::string::npos) return io_error_from_errno(EINVAL);
  IoValue<int> probe = create_or_empty(path);
  if (auto* error = std::get_if<IoError>(&probe)) return std::move(*error);
  ::close(std::get<int>(probe));
  if (::unlink(path.c_str()) != 0) return io_error_from_errno(errno);
  return std::unique_ptr<FileOutput>(new FileOutput(path));
}

FileOutput::~FileOutput() {
  // Pending bytes are not written here; `flush` must come first.
  if (fd_ >= 0) ::close(fd_);
}

IoResult FileOutput::write(std::string_view bytes) {
  pending_ += bytes;
  return {};
}

IoResult FileOutput::flush() {
  // Opened once: later flushes continue after the earlier bytes instead of truncating them.
  if (fd_ < 0) {
    IoValue<int> opened = create_or_empty(path_);
    if (auto* error = std::get_if<IoError>(&opened)) return std::move(*error);
    fd_ = std::get<int>(opened);
  }
  IoResult written = write_all(fd_, pending_);
  pending_.clear();
  return written;
}

}  // namespace testrun
