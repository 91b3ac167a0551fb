/*
 * Collects output under a mutex until a finished flag, tested under the same lock, turns further
 * appends away.
 */
#include "testrun/core/capture_buffer.h"

#include <sched.h>

namespace testrun {

bool CaptureBuffer::append(std::string_view bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (finished_) return false;
  text_.append(bytes);
  return true;
}

std::string CaptureBuffer::snapshot() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return text_;
}

std::string CaptureBuffer::finish() {
  const std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  return std::move(text_);
}

std::string_view CaptureBuffer::hold_for_fatal_exit() {
  constexpr int attempts = 1000;
  for (int i = 0; i < attempts; ++i) {
    // Once a try succeeds the mutex stays locked, so later appends block on it instead of
    // returning false.
    if (mutex_.try_lock()) break;  // never unlocked: the process is ending
    sched_yield();
  }
  finished_ = true;
  return text_;
}

}  // namespace testrun
