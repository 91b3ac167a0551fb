#include "runner/reports/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace testrun {

IoValue<std::unique_ptr<FileOutput>> FileOutput::create(const std::string& path) {
  // A path with an embedded NUL would silently name a different file.
  if (path.find('\0') != std::string::npos) return io_error_from_errno(EINVAL);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io_error_from_errno(errno);
  return std::unique_ptr<FileOutput>(new FileOutput(fd));
}

FileOutput::~FileOutput() { ::close(fd_); }

IoResult FileOutput::write(std::string_view bytes) { return write_all(fd_, bytes); }

}  // namespace testrun
