#include "testrun/run/test_owned_thread.h"

#include <exception>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "testrun/check/expectation_log.h"
#include "testrun/core/thread_name.h"
#include "testrun/run/capture.h"
#include "testrun/run/fatal_exit.h"

namespace testrun::detail {
namespace {

// The first failure a thread destroyed without join() handed to this thread.
thread_local std::exception_ptr handed_over_failure;

// What a started thread shares with the thread that started it.
struct SharedState {
  std::string_view test_name;
  std::shared_ptr<CaptureBuffer> capture;
  std::shared_ptr<ExpectationLog> expectations;  // the test's: failed expectations go there
  std::exception_ptr failure;                    // written by the thread, read after its join
};

// Runs the callable on the new thread as part of the test, keeping its failure.
void run_owned(SharedState& state, void* callable, void (*run)(void*), void (*destroy)(void*)) noexcept {
  AlternateSignalStack signal_stack;  // a stack overflow still reaches the fatal report
  set_current_thread_name(state.test_name);
  const SharedCapture capture(state.capture);
  const ExpectationScope expectations(state.expectations);
  try {
    try {
      run(callable);
    } catch (...) {
      destroy(callable);
      throw;
    }
    destroy(callable);
    raise_handed_over_failure();
  } catch (...) {
    state.failure = std::current_exception();
  }
}

}  // namespace

struct OwnedThread {
  std::shared_ptr<SharedState> state;
  std::thread thread;
};

OwnedThread* start_owned_thread(void* callable, void (*run)(void*), void (*destroy)(void*)) {
  auto owned = std::make_unique<OwnedThread>();
  try {
    owned->state = std::make_shared<SharedState>();
    owned->state->test_name = assigned_thread_name();
    owned->state->capture = current_capture_buffer();
    owned->state->expectations = current_expectation_log();
    owned->thread = std::thread(
        [state = owned->state, callable, run, destroy] { run_owned(*state, callable, run, destroy); });
  } catch (...) {
    destroy(callable);
    throw;
  }
  return owned.release();
}

void join_owned_thread(OwnedThread* thread) {
  if (thread == nullptr) throw std::system_error(std::make_error_code(std::errc::invalid_argument));
  const std::unique_ptr<OwnedThread> owned(thread);
  owned->thread.join();
  if (owned->state->failure) std::rethrow_exception(std::exchange(owned->state->failure, nullptr));
}

void release_owned_thread(OwnedThread* thread) noexcept {
  if (thread == nullptr) return;
  const std::unique_ptr<OwnedThread> owned(thread);
  owned->thread.join();
  if (owned->state->failure && !handed_over_failure) {
    handed_over_failure = std::exchange(owned->state->failure, nullptr);
  }
}

void raise_handed_over_failure() {
  if (handed_over_failure) std::rethrow_exception(std::exchange(handed_over_failure, nullptr));
}

void discard_handed_over_failure() noexcept { handed_over_failure = nullptr; }

}  // namespace testrun::detail
