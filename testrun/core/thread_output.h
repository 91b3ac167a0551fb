#pragma once
// IWYU pragma: private
// Where the calling thread's standard output and standard error go: into the
// capture buffer of the test it works for, or straight to descriptors 1 and 2.
// The capture of the standard streams (execution/capture.h) and failure reports both
// write through it.

#include <string_view>

#include "testrun/core/capture_buffer.h"

namespace testrun {

// The calling thread's capture buffer, or null when the thread is not capturing.
CaptureBuffer* active_capture_buffer();

// Makes `buffer` (null: no capture) the calling thread's capture buffer.
void set_active_capture_buffer(CaptureBuffer* buffer);

// Into the calling thread's capture when it is capturing, else to `fd`. A finished
// capture (of a thread that outlived its test) refuses: the bytes then go to the
// console rather than being lost. False when neither took them.
bool write_for_this_thread(int fd, std::string_view bytes);

// Writes `text` as the calling thread's standard error: into its capture when it is
// capturing, else straight to file descriptor 2. It does not go through std::cerr,
// so a state that an earlier write left failed cannot swallow it.
void write_standard_error(std::string_view text);

}  // namespace testrun
