#pragma once
// IWYU pragma: private
// Per-thread capture of what a test writes to std::cout, std::cerr and std::clog.
//
// While installed, the three standard streams write through unbuffered stream
// buffers that send each write to the calling thread's capture buffer when that
// thread is capturing, and straight to file descriptor 1 (cout) or 2 (cerr, clog)
// otherwise. Not captured: C stdio (printf, puts, fputs to stdout/stderr), writes
// to the raw descriptors, the wide streams (std::wcout and friends), and what
// threads a test starts with std::thread write (threads started with
// testrun::thread share the test's capture). The standard streams' format state
// (std::hex, width, precision) is shared by all threads, as it always is.

#include <memory>
#include <string>
#include <string_view>

#include "testrun/core/capture_buffer.h"
#include "testrun/core/thread_output.h"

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
  // Captures into `buffer`, which others may read while the capture goes on.
  explicit ThreadCapture(std::shared_ptr<CaptureBuffer> buffer);
  ~ThreadCapture();
  ThreadCapture(const ThreadCapture&) = delete;
  ThreadCapture& operator=(const ThreadCapture&) = delete;

  // Ends the capture and hands over everything captured, in the order written.
  std::string finish();

  // The buffer, shared: threads the test starts write into it too, and a copy of
  // what it holds can be taken while the test runs.
  const std::shared_ptr<CaptureBuffer>& buffer() const { return buffer_; }

 private:
  std::shared_ptr<CaptureBuffer> buffer_;
  bool active_ = true;
};

// Before each test: clears a failed state (badbit, failbit, eofbit) that a test
// left on std::cout, std::cerr or std::clog, and points a stream whose buffer a
// test replaced (with a local std::ostringstream's, say) back at the capture's, so
// that the next test's writes reach its capture. Writes a stream only when it
// needs it.
void reset_standard_streams();

// In a child forked during the run: the calling thread (the child's only one)
// stops capturing, and the standard streams get back the buffers they had before
// the capture, as if it had never been installed.
void release_standard_streams_in_forked_child();

// The calling thread's capture buffer, or null when the thread is not capturing.
std::shared_ptr<CaptureBuffer> current_capture_buffer();

// Makes `buffer` (which may be null: no capture) the calling thread's capture for
// its lifetime, for a thread that a test starts; restores the previous one after.
class SharedCapture {
 public:
  explicit SharedCapture(std::shared_ptr<CaptureBuffer> buffer);
  ~SharedCapture();
  SharedCapture(const SharedCapture&) = delete;
  SharedCapture& operator=(const SharedCapture&) = delete;

 private:
  std::shared_ptr<CaptureBuffer> buffer_;
  CaptureBuffer* previous_;
};

// For the fatal path: writes whatever the calling thread has captured so far to
// standard output and ends its capture. Async-signal-safe as far as the buffer is
// not being changed by the interrupted code.
void flush_capture_of_current_thread_for_fatal_exit();

}  // namespace testrun
