#include "testrun/execution/test_owned_thread.h"

#include <cxxabi.h>

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "testrun/check/expectation_log.h"
#include "testrun/core/thread_name.h"
#include "testrun/execution/capture.h"
#include "testrun/execution/fatal_exit.h"
#include "testrun/execution/test_threads_scope.h"
#include "testrun/execution/thread_end.h"

namespace testrun::detail {

// What a started thread shares with the thread that started it.
struct OwnedThreadState {
  std::string_view test_name;
  std::shared_ptr<CaptureBuffer> capture;
  std::shared_ptr<ExpectationLog> expectations;  // the test's: failed expectations go there
  std::shared_ptr<TestThreads> test_threads;     // null when started outside a test
  std::exception_ptr failure;                    // written by the thread, read after its join
  std::atomic<bool> joined{false};
};

// The threads that one test started, as long as the test or any of them refers to it.
struct TestThreads {
  std::mutex mutex;
  std::vector<std::weak_ptr<OwnedThreadState>> started;
};

struct OwnedThread {
  std::shared_ptr<OwnedThreadState> state;
  std::thread thread;
};

constinit thread_local TestThreadsScope* current_test_threads_scope = nullptr;

namespace {

// The first failure a thread destroyed without join() handed to this thread.
thread_local std::exception_ptr handed_over_failure;

// Runs the callable on the new thread as part of the test, keeping its failure; a
// callable that ends the thread (pthread_exit) leaves a failure too, and the
// thread's end goes on.
TESTRUN_CATCHES_THREAD_END void run_owned(OwnedThreadState& state, void* callable, void (*run)(void*),
                                          void (*destroy)(void*)) {
  AlternateSignalStack signal_stack;  // a stack overflow still reaches the fatal report
  set_current_thread_name(state.test_name);
  const SharedCapture capture(state.capture);
  const ExpectationScope expectations(state.expectations);
  std::optional<TestThreadsScope> scope;
  if (state.test_threads) scope.emplace(state.test_threads);
  try {
    try {
      run(callable);
    } catch (...) {
      destroy(callable);
      throw;
    }
    destroy(callable);
    raise_handed_over_failure();
  } catch (const abi::__forced_unwind&) {
    // Reported where the failure is raised (the join, or the test's end), as an
    // exception escaping the thread is.
    state.failure = std::make_exception_ptr(OwnedThreadEnded{});
    throw;
  } catch (...) {
    state.failure = std::current_exception();
  }
}

// The state of a new thread, taken on the starting thread: the test's name for
// reports, its capture and expectations; the thread counts among the test's threads.
std::shared_ptr<OwnedThreadState> state_for_new_thread() {
  auto state = std::make_shared<OwnedThreadState>();
  state->test_name = assigned_thread_name();
  state->capture = current_capture_buffer();
  state->expectations = current_expectation_log();
  if (current_test_threads_scope != nullptr) {
    std::shared_ptr<TestThreads> threads = current_test_threads_scope->threads();
    state->test_threads = threads;
    const std::lock_guard lock(threads->mutex);
    threads->started.push_back(state);
  }
  return state;
}

}  // namespace

OwnedThread* start_owned_thread(void* callable, void (*run)(void*), void (*destroy)(void*)) {
  auto owned = std::make_unique<OwnedThread>();
  try {
    owned->state = state_for_new_thread();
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
  owned->state->joined.store(true);
  if (owned->state->failure) std::rethrow_exception(std::exchange(owned->state->failure, nullptr));
}

void release_owned_thread(OwnedThread* thread) noexcept {
  if (thread == nullptr) return;
  const std::unique_ptr<OwnedThread> owned(thread);
  owned->thread.join();
  owned->state->joined.store(true);
  if (owned->state->failure && !handed_over_failure) {
    handed_over_failure = std::exchange(owned->state->failure, nullptr);
  }
}

void raise_handed_over_failure() {
  if (handed_over_failure) std::rethrow_exception(std::exchange(handed_over_failure, nullptr));
}

void discard_handed_over_failure() noexcept { handed_over_failure = nullptr; }

std::shared_ptr<TestThreads> TestThreadsScope::threads() {
  if (!threads_) threads_ = std::make_shared<TestThreads>();
  return threads_;
}

bool TestThreadsScope::any_of_threads_unjoined() const {
  const std::lock_guard lock(threads_->mutex);
  for (const std::weak_ptr<OwnedThreadState>& started : threads_->started) {
    const std::shared_ptr<OwnedThreadState> state = started.lock();
    if (state && !state->joined.load()) return true;
  }
  return false;
}

}  // namespace testrun::detail
