#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// testrun::thread: a thread that belongs to the test that starts it.
//
// It runs a callable on a new thread, like std::jthread, and joins it when
// destroyed. Unlike a std::thread started in a test:
// - what it writes to std::cout, std::cerr and std::clog goes into the test's
//   captured output, in the order written, and its failure reports name the test;
// - its failed expectations are the test's;
// - a failed check on it (or any exception escaping the callable) does not end
//   the process: join() raises it again on the joining thread, so the test fails
//   there as if the check had failed on it. A thread that is destroyed without
//   join() hands its failure to the thread destroying it, and the test fails when
//   its function returns;
// - a thread that is neither joined nor destroyed when the test's function returns
//   (kept beyond the test, in a static say) fails the test, as it could still fail
//   it unseen.
// Started outside a test, it runs uncaptured and only carries failures to join().
//
// The thread itself lives out of line, so that this header needs no threading
// header of the standard library.

#include <type_traits>
#include <utility>

namespace testrun {
namespace detail {

// A started thread and what it shares with the thread that started it.
struct OwnedThread;

// Starts a thread that runs `run(callable)` as part of the calling thread's test,
// then `destroy(callable)`; on failure to start, destroys the callable and raises
// std::system_error.
OwnedThread* start_owned_thread(void* callable, void (*run)(void*), void (*destroy)(void*));
// Waits for the thread, frees it, then raises its failure, if any, on the calling
// thread (std::system_error for a null thread: nothing to join).
void join_owned_thread(OwnedThread* thread);
// Waits for the thread, frees it, and hands its failure, if any, to the calling thread.
void release_owned_thread(OwnedThread* thread) noexcept;

// Raises the first failure that a testrun::thread destroyed without join() handed
// to the calling thread, and forgets it. The runner calls it after a test's
// function returns.
void raise_handed_over_failure();
// Forgets any such failure; the runner calls it before a test's function runs.
void discard_handed_over_failure() noexcept;

template <class Callable>
void run_callable(void* callable) {
  (*static_cast<Callable*>(callable))();
}

template <class Callable>
void destroy_callable(void* callable) {
  delete static_cast<Callable*>(callable);
}

}  // namespace detail

class thread {
 public:
  thread() noexcept = default;

  template <class Function, class... Args>
  requires(!std::is_same_v<std::remove_cvref_t<Function>, thread>) explicit thread(Function&& function,
                                                                                   Args&&... args) {
    // The function and its arguments are copied or moved, as std::thread does.
    auto* callable = new auto(
        [function = std::forward<Function>(function), ... args = std::forward<Args>(args)]() mutable {
          std::move(function)(std::move(args)...);
        });
    using Callable = std::remove_pointer_t<decltype(callable)>;
    thread_ = detail::start_owned_thread(callable, &detail::run_callable<Callable>,
                                         &detail::destroy_callable<Callable>);
  }

  thread(thread&& other) noexcept : thread_(std::exchange(other.thread_, nullptr)) {}
  thread& operator=(thread&& other) noexcept {
    if (this != &other) {
      detail::release_owned_thread(thread_);
      thread_ = std::exchange(other.thread_, nullptr);
    }
    return *this;
  }
  thread(const thread&) = delete;
  thread& operator=(const thread&) = delete;

  ~thread() { detail::release_owned_thread(thread_); }

  bool joinable() const noexcept { return thread_ != nullptr; }

  // Waits for the thread to end, then raises its failure (a TestFailure from a
  // failed check, or the exception that escaped it) on the calling thread.
  void join() { detail::join_owned_thread(std::exchange(thread_, nullptr)); }

 private:
  detail::OwnedThread* thread_ = nullptr;
};

}  // namespace testrun
