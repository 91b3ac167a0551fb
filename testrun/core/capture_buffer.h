#pragma once
// IWYU pragma: private
// CaptureBuffer: the captured output of one test. The test's own thread and the
// threads it starts through testrun::thread append to it concurrently; the bytes
// keep the order in which the writes arrived.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace testrun {

class CaptureBuffer : public std::enable_shared_from_this<CaptureBuffer> {
 public:
  // Appends `bytes`; refuses (false) once the capture has been finished.
  bool append(std::string_view bytes);

  // A copy of everything captured so far, for looking at a test still running.
  std::string snapshot() const;

  // Ends the capture and hands over everything captured; later appends are refused.
  std::string finish();

  // For the fatal path, which ends the process: stops every further append for
  // good and returns what was captured. Waits only briefly for a writer that holds
  // the buffer (it may be the interrupted code itself), then reads regardless.
  std::string_view hold_for_fatal_exit();

 private:
  mutable std::mutex mutex_;
  std::string text_;
  bool finished_ = false;
};

}  // namespace testrun
