/*
 * Routes each thread's output by a thread-local pointer, so one thread's capture never touches
 * another's and the pointer needs no lock.
 */
#include "testrun/core/thread_output.h"

#include <unistd.h>

#include "testrun/core/fd_write.h"

namespace testrun {
namespace {

// Borrowed, not owned: the buffer must outlive its time here.
thread_local CaptureBuffer* active_buffer = nullptr;

}  // namespace

CaptureBuffer* active_capture_buffer() { return active_buffer; }

void set_active_capture_buffer(CaptureBuffer* buffer) { active_buffer = buffer; }

bool write_for_this_thread(int fd, std::string_view bytes) {
  if (active_buffer != nullptr && active_buffer->append(bytes)) return true;
  return write_all(fd, bytes).ok();
}

void write_standard_error(std::string_view text) {
  static_cast<void>(write_for_this_thread(STDERR_FILENO, text));
}

}  // namespace testrun
