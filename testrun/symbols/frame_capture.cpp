/*
 * Walks the calling thread's stack with _Unwind_Backtrace, whose callback stores each frame in the
 * caller's span until that is full or the stack ends. Without <unwind.h>, capture yields zero
 * frames.
 */
#include "testrun/symbols/frame_capture.h"

#if __has_include(<unwind.h>)
#include <unwind.h>
#define TESTRUN_HAS_UNWINDER 1
#else
#define TESTRUN_HAS_UNWINDER 0
#endif

namespace testrun::symbols {

#if TESTRUN_HAS_UNWINDER

const bool frames_can_be_captured = true;

namespace {

struct CaptureState {
  std::span<RawFrame> frames;
  std::size_t count = 0;
  bool skipped_self = false;
};

_Unwind_Reason_Code take_frame(_Unwind_Context* context, void* data) {
  auto* state = static_cast<CaptureState*>(data);
  int before_instruction = 0;
  // The flag is nonzero when the address is that of the instruction itself, not one to return to;
  // RawFrame::instruction depends on it.
  const std::uintptr_t address = _Unwind_GetIPInfo(context, &before_instruction);
  if (address == 0) return _URC_END_OF_STACK;
  // The first frame is capture_frames itself.
  if (!state->skipped_self) {
    state->skipped_self = true;
    return _URC_NO_REASON;
  }
  if (state->count == state->frames.size()) return _URC_END_OF_STACK;
  state->frames[state->count++] = RawFrame{address, before_instruction != 0};
  return _URC_NO_REASON;
}

}  // namespace

// Must keep a frame of its own: inlined, the callback's skip would drop the caller's frame
// instead.
[[gnu::noinline]] std::size_t capture_frames(std::span<RawFrame> frames) {
  CaptureState state{frames};
  _Unwind_Backtrace(take_frame, &state);
  return state.count;
}

#else

const bool frames_can_be_captured = false;

std::size_t capture_frames(std::span<RawFrame> /*frames*/) { return 0; }

#endif

void warm_up_frame_capture() {
  RawFrame frames[4];
  static_cast<void>(capture_frames(frames));
}

}  // namespace testrun::symbols
