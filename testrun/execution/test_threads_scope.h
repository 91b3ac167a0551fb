#pragma once
// IWYU pragma: private
// The testrun::threads that one test started, so that a test that returns while one
// of them is neither joined nor destroyed can be failed.

#include <memory>
#include <string_view>
#include <utility>

namespace testrun::detail {

struct OwnedThread;
// The threads that one test started.
struct TestThreads;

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

  // The test's set of threads, made on first use.
  std::shared_ptr<TestThreads> threads();

 private:
  bool any_of_threads_unjoined() const;

  std::shared_ptr<TestThreads> threads_;
  TestThreadsScope* previous_;
};

// The failure message of a test that returned with such a thread.
inline constexpr std::string_view unjoined_thread_message =
    "a testrun::thread that the test started was still running when the test returned (join it before "
    "returning)";

}  // namespace testrun::detail
