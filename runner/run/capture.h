#pragma once
// Per-thread capture of what a test writes to std::cout, std::cerr and std::clog.
//
// While installed, the three standard streams write through unbuffered stream
// buffers that send each write to the calling thread's capture buffer when that
// thread is capturing, and straight to file descriptor 1 (cout) or 2 (cerr, clog)
// otherwise. Not captured: C stdio (printf, puts, fputs to stdout/stderr), writes
// to the raw descriptors, and the wide streams (std::wcout and friends). The
// standard streams' format state (std::hex, width, precision) is shared by all
// threads, as it always is.

#include <string>

namespace testrun {

// Installs the dispatching stream buffers for its lifetime and restores the
// previous ones when destroyed.
class StandardStreamsCapture {
 public:
  StandardStreamsCapture();
  ~StandardStreamsCapture();
  StandardStreamsCapture(const StandardStreamsCapture&) = delete;
  StandardStreamsCapture& operator=(const StandardStreamsCapture&) = delete;
};

// Captures the calling thread's writes to the standard streams into one buffer
// while it exists (scopes on one thread must not overlap).
class ThreadCapture {
 public:
  ThreadCapture();
  ~ThreadCapture();
  ThreadCapture(const ThreadCapture&) = delete;
  ThreadCapture& operator=(const ThreadCapture&) = delete;

  // Ends the capture and hands over everything captured, in the order written.
  std::string finish();

 private:
  std::string buffer_;
  bool active_ = true;
};

// For the fatal path: writes whatever the calling thread has captured so far to
// standard output and ends its capture. Async-signal-safe as far as the buffer is
// not being changed by the interrupted code.
void flush_capture_of_current_thread_for_fatal_exit();

}  // namespace testrun
