/*
 * Keeps a plain-text record of a run or listing in a file whose descriptor the object alone owns.
 * create opens the file and hands over the descriptor; moves pass it on, and the destructor closes
 * it. The two line writers send their text through write_all and return its error to the caller,
 * while log_result_text supplies the words that begin a result line.
 */
#include "testrun/reports/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>
#include <utility>
#include <variant>

#include "testrun/reports/report_text.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

IoValue<LogFile> LogFile::create(const std::string& path) {
  // A path with an embedded NUL would silently name a different file.
  if (path.find('\0') != std::string::npos) return io_error_from_errno(EINVAL);
  // A signal can interrupt open before it finishes, so EINTR means another try; a different errno
  // goes back to the caller. O_CLOEXEC keeps the descriptor out of programs this process executes.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io_error_from_errno(errno);
  return LogFile(fd);
}

// The source is left with -1, which close_file skips, so the descriptor is closed once, by its new
// owner.
LogFile::LogFile(LogFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  // Without this test, a self-move would close the very descriptor it is meant to keep.
  if (this != &other) {
    close_file();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

LogFile::~LogFile() { close_file(); }

void LogFile::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

IoResult LogFile::write_result(const FinishedTest& finished) {
  const std::string head =
      log_result_text(finished.outcome, finished.descriptor) + " " + std::string(finished.descriptor.name);
  if (IoResult r = write_all(fd_, head); !r.ok()) return r;
  if (finished.exec_time) {
    if (IoResult r = write_all(fd_, " <" + test_time_text(*finished.exec_time) + ">"); !r.ok()) {
      return r;
    }
  }
  return write_all(fd_, "\n");
}

IoResult LogFile::write_listed(std::string_view kind_word, std::string_view name) {
  return write_all(fd_, std::string(kind_word) + " " + std::string(name) + "\n");
}

std::string log_result_text(const TestOutcome& outcome, const TestDescriptor& descriptor) {
  return std::visit(
      [&](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, outcome::Ok>) {
          return "ok";
        } else if constexpr (std::is_same_v<Kind, outcome::Failed>) {
          return "failed";
        } else if constexpr (std::is_same_v<Kind, outcome::FailedWithMessage>) {
          return "failed: " + kind.message;
        } else if constexpr (std::is_same_v<Kind, outcome::Ignored>) {
          // A reason, when given, follows a colon: "ignored: needs network".
          if (!descriptor.ignore_message) return "ignored";
          return "ignored: " + std::string(*descriptor.ignore_message);
        } else if constexpr (std::is_same_v<Kind, outcome::TimeLimitExceeded>) {
          return "failed (time limit exceeded)";
        } else {
          static_assert(std::is_same_v<Kind, outcome::Measured>);
          return samples_text(kind.samples);
        }
      },
      outcome);
}

}  // namespace testrun
