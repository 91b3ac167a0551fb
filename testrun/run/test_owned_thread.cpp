#include "testrun/run/test_owned_thread.h"

#include <cxxabi.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/core/thread_name.h"
#include "testrun/run/capture.h"
#include "testrun/run/fatal_exit.h"
#include "testrun/run/thread_end.h"

namespace testrun::detail {

// The threads that one test started, as long as the test or any of them refers to it.
struct TestThreads {
  std::mutex mutex;
  std::vector<std::weak_ptr<OwnedThreadState>> started;
};

struct OwnedThreadState {
  std::string_view test_name;
  std::shared_ptr<CaptureBuffer> capture;
  std::shared_ptr<TestThreads> test_threads;  // null when started outside a test
  std::exception_ptr failure;                 // written by the thread, read after its join
  std::atomic<bool> joined{false};
};

namespace {

// The first failure a thread destroyed without join() handed to this thread.
thread_local std::exception_ptr handed_over_failure;

}  // namespace

constinit thread_local TestThreadsScope* current_test_threads_scope = nullptr;

std::shared_ptr<OwnedThreadState> state_for_new_thread() {
  auto state = std::make_shared<OwnedThreadState>();
  state->test_name = assigned_thread_name();
  state->capture = current_capture_buffer();
  if (current_test_threads_scope != nullptr) {
    std::shared_ptr<TestThreads>& threads = current_test_threads_scope->threads_;
    if (!threads) threads = std::make_shared<TestThreads>();
    state->test_threads = threads;
    const std::lock_guard lock(threads->mutex);
    threads->started.push_back(state);
  }
  return state;
}

TESTRUN_CATCHES_THREAD_END void run_owned(OwnedThreadState& state, void (*call)(void*), void* callable) {
  AlternateSignalStack signal_stack;  // a stack overflow still reaches the fatal report
  set_current_thread_name(state.test_name);
  const SharedCapture capture(state.capture);
  std::optional<TestThreadsScope> scope;
  if (state.test_threads) scope.emplace(state.test_threads);
  try {
    call(callable);
    raise_handed_over_failure();
  } catch (const abi::__forced_unwind&) {
    // Reported where the failure is raised (the join, or the test's end), as an
    // exception escaping the thread is.
    state.failure = std::make_exception_ptr(std::runtime_error(std::string(owned_thread_ended_message)));
    throw;
  } catch (...) {
    state.failure = std::current_exception();
  }
}

void raise_failure(OwnedThreadState& state) {
  state.joined.store(true);
  if (state.failure) std::rethrow_exception(std::exchange(state.failure, nullptr));
}

void hand_over_failure(OwnedThreadState& state) noexcept {
  state.joined.store(true);
  if (state.failure && !handed_over_failure) handed_over_failure = std::exchange(state.failure, nullptr);
}

void raise_handed_over_failure() {
  if (handed_over_failure) std::rethrow_exception(std::exchange(handed_over_failure, nullptr));
}

void discard_handed_over_failure() noexcept { handed_over_failure = nullptr; }

bool TestThreadsScope::any_of_threads_unjoined() const {
  const std::lock_guard lock(threads_->mutex);
  for (const std::weak_ptr<OwnedThreadState>& started : threads_->started) {
    const std::shared_ptr<OwnedThreadState> state = started.lock();
    if (state && !state->joined.load()) return true;
  }
  return false;
}

}  // namespace testrun::detail
