#pragma once
// IWYU pragma: private
// The backtrace of a crash: the crashing thread's frames, taken in the fatal-signal
// handler into storage of the handler's own and named from the symbols read when
// backtraces were turned on, so that nothing on the way allocates or takes a lock.

#include <cstddef>
#include <span>

#include "testrun/symbols/frame_capture.h"

namespace testrun {

// Storage for the frames of a crash, on the handler's (alternate) stack.
struct CrashFrames {
  symbols::RawFrame frames[96];
  std::size_t count = 0;

  // Takes the calling thread's frames when backtraces are on; none otherwise.
  void capture();
  std::span<const symbols::RawFrame> taken() const { return std::span(frames, count); }
};

// Writes the backtrace of a crash to `fd` (without the console lock: the fatal
// path holds it, or the process is a test's own), from the frame the signal
// interrupted down to the runner's frames. Nothing when no frame was taken.
void write_crash_backtrace(int fd, std::span<const symbols::RawFrame> frames);

// In a test process or a worker, with backtraces on: a fatal signal first writes
// the crashing thread's backtrace to standard error, then ends the process with the
// signal, as it would have without it (the runner judges the process by that).
void install_crash_backtrace_in_test_process();

}  // namespace testrun
