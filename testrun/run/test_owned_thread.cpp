#include "testrun/run/test_owned_thread.h"

#include <string_view>

#include "testrun/check/expectation_log.h"
#include "testrun/core/thread_name.h"
#include "testrun/run/capture.h"
#include "testrun/run/fatal_exit.h"

namespace testrun::detail {
namespace {

// The first failure a thread destroyed without join() handed to this thread.
thread_local std::exception_ptr handed_over_failure;

}  // namespace

struct OwnedThreadState {
  std::string_view test_name;
  std::shared_ptr<CaptureBuffer> capture;
  std::shared_ptr<ExpectationLog> expectations;  // the test's: failed expectations go there
  std::exception_ptr failure;                    // written by the thread, read after its join
};

std::shared_ptr<OwnedThreadState> state_for_new_thread() {
  auto state = std::make_shared<OwnedThreadState>();
  state->test_name = assigned_thread_name();
  state->capture = current_capture_buffer();
  state->expectations = current_expectation_log();
  return state;
}

void run_owned(OwnedThreadState& state, void (*call)(void*), void* callable) noexcept {
  AlternateSignalStack signal_stack;  // a stack overflow still reaches the fatal report
  set_current_thread_name(state.test_name);
  const SharedCapture capture(state.capture);
  const ExpectationScope expectations(state.expectations);
  try {
    call(callable);
    raise_handed_over_failure();
  } catch (...) {
    state.failure = std::current_exception();
  }
}

void raise_failure(OwnedThreadState& state) {
  if (state.failure) std::rethrow_exception(std::exchange(state.failure, nullptr));
}

void hand_over_failure(OwnedThreadState& state) noexcept {
  if (state.failure && !handed_over_failure) handed_over_failure = std::exchange(state.failure, nullptr);
}

void raise_handed_over_failure() {
  if (handed_over_failure) std::rethrow_exception(std::exchange(handed_over_failure, nullptr));
}

void discard_handed_over_failure() noexcept { handed_over_failure = nullptr; }

}  // namespace testrun::detail
