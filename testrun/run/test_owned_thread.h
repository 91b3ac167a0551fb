#pragma once
// testrun::thread: a thread that belongs to the test that starts it.
//
// It runs a callable on a new thread, like std::jthread, and joins it when
// destroyed. Unlike a std::thread started in a test:
// - what it writes to std::cout, std::cerr and std::clog goes into the test's
//   captured output, in the order written, and its failure reports name the test;
// - a failed check on it (or any exception escaping the callable) does not end
//   the process: join() raises it again on the joining thread, so the test fails
//   there as if the check had failed on it. A thread that is destroyed without
//   join() hands its failure to the thread destroying it, and the test fails when
//   its function returns;
// - a thread that is neither joined nor destroyed when the test's function returns
//   (kept beyond the test, in a static say) fails the test, as it could still fail
//   it unseen.
// Started outside a test, it runs uncaptured and only carries failures to join().

#include <exception>
#include <memory>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

namespace testrun {
namespace detail {

// What a started thread shares with the thread that started it.
struct OwnedThreadState;
// The threads that one test started.
struct TestThreads;

// Taken on the starting thread: the test's name for reports and its capture; the
// thread is counted among the test's threads.
std::shared_ptr<OwnedThreadState> state_for_new_thread();
// Runs `call(callable)` on the new thread as part of the test, keeping its failure;
// a callable that ends the thread (pthread_exit) leaves a failure too, and the
// thread's end goes on.
void run_owned(OwnedThreadState& state, void (*call)(void*), void* callable);
// After the join: raises the thread's failure, if any, on the calling thread.
void raise_failure(OwnedThreadState& state);
// After the join by a destructor: hands the failure, if any, to the calling thread.
void hand_over_failure(OwnedThreadState& state) noexcept;

// The threads started on the calling thread while the scope lives belong to a test.
// The runner opens one around each test's function; a thread that the test starts
// opens one with the test's threads, so that the threads it starts belong to the
// test too. Opening one costs no allocation: the test's set of threads is made
// when it starts its first.
class TestThreadsScope;

// The scope of the test that the calling thread works for (it runs the test, or the
// test started it), if any. A plain pointer: a thread_local with a destructor would
// cost every test's thread a registration at its start.
extern constinit thread_local TestThreadsScope* current_test_threads_scope;

class TestThreadsScope {
 public:
  TestThreadsScope() noexcept : previous_(current_test_threads_scope) { current_test_threads_scope = this; }
  explicit TestThreadsScope(std::shared_ptr<TestThreads> threads) noexcept
      : threads_(std::move(threads)), previous_(current_test_threads_scope) {
    current_test_threads_scope = this;
  }
  ~TestThreadsScope() { current_test_threads_scope = previous_; }
  TestThreadsScope(const TestThreadsScope&) = delete;
  TestThreadsScope& operator=(const TestThreadsScope&) = delete;

  // Whether a thread that the test started is neither joined nor destroyed.
  bool any_unjoined() const { return threads_ != nullptr && any_of_threads_unjoined(); }

 private:
  friend std::shared_ptr<OwnedThreadState> state_for_new_thread();
  bool any_of_threads_unjoined() const;

  std::shared_ptr<TestThreads> threads_;
  TestThreadsScope* previous_;
};

// The failure message of a test that returned with such a thread.
inline constexpr std::string_view unjoined_thread_message =
    "a testrun::thread that the test started was still running when the test returned (join it before "
    "returning)";

// Raises the first failure that a testrun::thread destroyed without join() handed
// to the calling thread, and forgets it. The runner calls it after a test's
// function returns.
void raise_handed_over_failure();
// Forgets any such failure; the runner calls it before a test's function runs.
void discard_handed_over_failure() noexcept;

}  // namespace detail

class thread {
 public:
  thread() noexcept = default;

  template <class Function, class... Args>
  requires(!std::is_same_v<std::remove_cvref_t<Function>, thread>) explicit thread(Function&& function,
                                                                                   Args&&... args)
      : state_(detail::state_for_new_thread()) {
    thread_ = std::thread([state = state_, function = std::forward<Function>(function),
                           ... args = std::forward<Args>(args)]() mutable {
      auto call = [&] { std::move(function)(std::move(args)...); };
      detail::run_owned(
          *state, [](void* callable) { (*static_cast<decltype(call)*>(callable))(); }, &call);
    });
  }

  thread(thread&& other) noexcept = default;
  thread& operator=(thread&& other) noexcept {
    if (this != &other) {
      join_quietly();
      thread_ = std::move(other.thread_);
      state_ = std::move(other.state_);
    }
    return *this;
  }
  thread(const thread&) = delete;
  thread& operator=(const thread&) = delete;

  ~thread() { join_quietly(); }

  bool joinable() const noexcept { return thread_.joinable(); }
  std::thread::id get_id() const noexcept { return thread_.get_id(); }

  // Waits for the thread to end, then raises its failure (a TestFailure from a
  // failed check, or the exception that escaped it) on the calling thread.
  void join() {
    thread_.join();
    detail::raise_failure(*state_);
  }

 private:
  void join_quietly() noexcept {
    if (!thread_.joinable()) return;
    thread_.join();
    detail::hand_over_failure(*state_);
  }

  std::thread thread_;
  std::shared_ptr<detail::OwnedThreadState> state_;
};

}  // namespace testrun
