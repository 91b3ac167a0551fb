/*
 * Opens the trace file at the start, holds its descriptor while the timeline is fed, and turns the
 * timeline into JSON or SVG at the end. start makes the object, and finish writes and closes; a
 * descriptor of -1 marks an object that owns no file.
 */
#include "runner/run/trace_recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "runner/reports/trace_json.h"
#include "runner/reports/trace_svg.h"
#include "runner/terminal/report_output.h"

namespace testrun {

IoValue<TraceRecording> TraceRecording::start(const TraceTarget& target, std::string process_name) {
  // A path with an embedded NUL would silently name a different file.
  if (target.path.find('\0') != std::string::npos) return io_error_from_errno(EINVAL);
  int fd = -1;
  do {
    fd = ::open(target.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io_error_from_errno(errno);
  return TraceRecording(fd, target.form,
                        RunTimeline(std::move(process_name), ::getpid(), RunTimeline::Clock::now()));
}

TraceRecording::TraceRecording(int fd, TraceForm form, RunTimeline timeline)
    : fd_(fd), form_(form), timeline_(std::move(timeline)) {}

// Leaves -1 in the moved-from object, so that its destructor does not close the file the new one
// now owns.
TraceRecording::TraceRecording(TraceRecording&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), form_(other.form_), timeline_(std::move(other.timeline_)) {}

TraceRecording::~TraceRecording() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult TraceRecording::finish() {
  const Timeline record = timeline_.timeline(RunTimeline::Clock::now());
  const std::string text = form_ == TraceForm::Json ? trace_json(record) : trace_svg(record);
  IoResult written = write_all(fd_, text);
  // close reports what a delayed write could not do (a full disk on some file systems).
  const int closed = ::close(std::exchange(fd_, -1));
  // The file is closed either way, but a write error is reported ahead of a close error.
  if (!written.ok()) return written;
  if (closed != 0 && errno != EINTR) return io_error_from_errno(errno);
  return {};
}

}  // namespace testrun
