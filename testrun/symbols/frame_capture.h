#pragma once
// IWYU pragma: private
// The calling thread's stack as raw addresses, taken by the toolchain's unwinder
// into storage the caller provides: nothing is allocated, so a signal handler may
// take it (once the unwinder has run once outside one, see warm_up_frame_capture).

#include <cstddef>
#include <cstdint>
#include <span>

namespace testrun::symbols {

struct RawFrame {
  std::uintptr_t address = 0;
  // The address of the instruction that was running (a frame interrupted by a
  // signal), rather than the return address of a call.
  bool interrupted = false;

  // The address that names the frame's own instruction: a return address points
  // after the call, whose last byte belongs to the calling line.
  std::uintptr_t instruction() const { return interrupted ? address : address - 1; }
};

// Whether this build has an unwinder to take frames with.
extern const bool frames_can_be_captured;

// Fills `frames` innermost first, from the caller of this function outwards; the
// number taken.
std::size_t capture_frames(std::span<RawFrame> frames);

// Takes the stack once, so that what the unwinder sets up on its first use is done
// before a signal handler needs it.
void warm_up_frame_capture();

}  // namespace testrun::symbols
