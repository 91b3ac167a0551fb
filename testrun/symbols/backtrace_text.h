#pragma once
// IWYU pragma: private
// The text of a backtrace: a heading, then one line per frame of the code under
// test, innermost first, each with the function and its file and line where the
// module's file tells them, else the module and the offset in it. Written piece by
// piece into a sink and allocating nothing, so that a fatal-signal handler can
// write it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "testrun/symbols/frame_capture.h"

namespace testrun::symbols {

// Receives the text in pieces.
struct TextSink {
  void (*write)(void* context, std::string_view text);
  void* context;
};

// Which frames are the code under test.
struct FrameCut {
  // Start at the frame a signal interrupted (the frames above it are the handler's).
  bool from_interrupted_frame = false;
  // Leave out the runner's frames on top (a check's own frames above its call site).
  bool past_runner_frames_on_top = false;
  // The position of the call site in the first frame kept (a check's own, whose
  // code is inlined there and whose lines the line table gives to the check's
  // header), when known.
  std::string_view call_site_file;
  std::uint32_t call_site_line = 0;
};

// The most frames a backtrace takes.
inline constexpr std::size_t backtrace_frame_limit = 64;

// Writes "backtrace (innermost call first):" and a line per frame kept; nothing when
// no frame is kept. The frames below the code under test (the runner's, from the
// first frame of the `testrun` namespace under the first frame kept) are left out.
void write_backtrace(std::span<const RawFrame> frames, const FrameCut& cut, TextSink sink);

// The same text, as a string.
std::string backtrace_text(std::span<const RawFrame> frames, const FrameCut& cut);

}  // namespace testrun::symbols
