// Tests of testrun::thread, the thread a test starts as part of itself, and of the
// capture buffer its output shares with the test.
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/check/test_failure.h"
#include "testrun/execution/capture.h"
#include "testrun/execution/test_owned_thread.h"
#include "testrun/run/entry.h"

namespace {

using testrun::check_eq;

// A snapshot leaves the text in place, so the later finish still returns all three pieces. After
// finish the buffer refuses text by returning false, and a snapshot is empty because finish took
// the text out.
void capture_buffer_keeps_order_and_refuses_after_finish() {
  testrun::CaptureBuffer buffer;
  check_eq(buffer.append("one "), true);
  check_eq(buffer.append("two"), true);
  check_eq(buffer.snapshot(), std::string("one two"));
  check_eq(buffer.append("\n"), true);
  check_eq(buffer.finish(), std::string("one two\n"));
  check_eq(buffer.append("late"), false);
  check_eq(buffer.snapshot(), std::string());
}

void thread_output_goes_into_the_starting_threads_capture() {
  auto buffer = std::make_shared<testrun::CaptureBuffer>();
  {
    // The scope ends before finish is called below, so nothing on this thread still writes to the
    // buffer when its text is taken.
    const testrun::SharedCapture scope(buffer);
    std::cout << "before\n";
    // The thread sets up no capture of its own: it has to pick up the one in force where it is
    // started, for all three of cout, cerr and clog.
    testrun::thread writer([] {
      std::cout << "from the thread\n";
      std::cerr << "to the error stream\n";
      std::clog << "to the log\n";
    });
    // Joining here fixes the place of the thread's three lines between before and after; without
    // it the expected text would depend on scheduling.
    writer.join();
    std::cout << "after\n";
  }
  check_eq(buffer->finish(),
           std::string("before\nfrom the thread\nto the error stream\nto the log\nafter\n"));
}

void threads_writing_at_once_keep_each_ones_order() {
  constexpr int writers = 4;
  constexpr int lines = 200;
  auto buffer = std::make_shared<testrun::CaptureBuffer>();
  {
    const testrun::SharedCapture scope(buffer);
    // Declared after the scope, so destroyed before it. Destroying a testrun::thread waits for it,
    // which is why all 800 lines are in the buffer by the time finish is called.
    std::vector<testrun::thread> threads;
    threads.reserve(writers);
    for (int w = 0; w < writers; ++w) {
      // The writer's number is captured by value, since the loop changes w while the threads
      // already run.
      threads.emplace_back([w] {
        // Each line is joined into one string and inserted once. With separate insertions, pieces
        // of different writers' lines could mix.
        for (int i = 0; i < lines; ++i)
          std::cout << "writer " + std::to_string(w) + " line " + std::to_string(i) + "\n";
      });
    }
  }
  // Every line arrives whole, and each writer's lines in the order written.
  const std::string text = buffer->finish();
  // For each writer, the number its next line must have. Lines of different writers may come in
  // any order, but a lost, repeated or swapped line breaks its own writer's count.
  std::vector<int> next(writers, 0);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    // The digit follows the seven characters of `writer `, so this reading holds for up to ten
    // writers.
    const int w = line[7] - '0';
    check_eq(line,
             "writer " + std::to_string(w) + " line " + std::to_string(next[static_cast<std::size_t>(w)]));
    ++next[static_cast<std::size_t>(w)];
    start = end + 1;
  }
  // Catches lines missing at the end of a writer's output, which the loop above can't notice.
  check_eq(next, std::vector<int>(writers, lines));
}

void join_raises_the_failure_of_a_check_on_the_thread() {
  testrun::thread failing([] { testrun::check_lt(3, 2); });
  try {
    failing.join();
  } catch (const testrun::TestFailure& failure) {
    check_eq(failure.message, std::string("assertion `left < right` failed\n  left: 3\n right: 2"));
    // The thread counts as joined even though join threw, so its destructor has nothing left to
    // wait for or hand over.
    check_eq(failing.joinable(), false);
    return;
  }
  // Reached when join returns normally, since the handler above returns from the test.
  testrun::fail("join did not raise the thread's failure");
}

void join_raises_an_exception_that_escaped_the_thread() {
  testrun::thread throwing([] { throw std::runtime_error("escaped the thread"); });
  testrun::check_throws<std::runtime_error>([&] { throwing.join(); }, "escaped the thread");
}

void destroying_unjoined_hands_the_failure_to_the_destroying_thread() {
  {
    // The inner block ends the thread's life without a join. Its failure is not thrown out of the
    // block but kept for this thread, until raise_handed_over_failure throws it.
    testrun::thread failing([] { testrun::fail("failed unjoined"); });
  }
  testrun::check_throws<testrun::TestFailure>([] { testrun::detail::raise_handed_over_failure(); });
  // Handed over once: raised once.
  testrun::check_nothrow([] { testrun::detail::raise_handed_over_failure(); });
}

void a_nested_thread_carries_its_failure_through_its_parent() {
  // The child is destroyed unjoined at the end of the parent's function, which hands its failure
  // to the parent's thread. The parent's own join then has to raise it here, though no check
  // failed in the parent's function itself.
  testrun::thread parent([] { testrun::thread child([] { testrun::fail("from the child"); }); });
  try {
    parent.join();
  } catch (const testrun::TestFailure& failure) {
    check_eq(failure.message, std::string("from the child"));
    return;
  }
  testrun::fail("the child's failure did not reach the parent's join");
}

void thread_passes_its_arguments_and_moves() {
  int result = 0;
  // The thread writes 40 + 2, the length of `ab`, through the pointer, so result must outlive the
  // thread.
  testrun::thread adder([](int a, const std::string& b, int* out) { *out = a + static_cast<int>(b.size()); },
                        40, std::string("ab"), &result);
  testrun::thread moved = std::move(adder);
  // A moved-from thread is not joinable; that is what is checked here.
  check_eq(adder.joinable(), false);  // NOLINT(bugprone-use-after-move)
  check_eq(moved.joinable(), true);
  // The join also orders the thread's write before the read of result below.
  moved.join();
  check_eq(result, 42);
  testrun::thread assigned([&result] { result = 7; });
  assigned = testrun::thread([] {});  // joins the thread it held first
  // No explicit join stands before this read: the assignment above has waited for the first
  // thread, so its write of 7 is finished.
  check_eq(result, 7);
}

// A test function above runs only when it is listed here.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("a_nested_thread_carries_its_failure_through_its_parent",
                       a_nested_thread_carries_its_failure_through_its_parent),
    testrun::test_case("capture_buffer_keeps_order_and_refuses_after_finish",
                       capture_buffer_keeps_order_and_refuses_after_finish),
    testrun::test_case("destroying_unjoined_hands_the_failure_to_the_destroying_thread",
                       destroying_unjoined_hands_the_failure_to_the_destroying_thread),
    testrun::test_case("join_raises_an_exception_that_escaped_the_thread",
                       join_raises_an_exception_that_escaped_the_thread),
    testrun::test_case("join_raises_the_failure_of_a_check_on_the_thread",
                       join_raises_the_failure_of_a_check_on_the_thread),
    testrun::test_case("thread_output_goes_into_the_starting_threads_capture",
                       thread_output_goes_into_the_starting_threads_capture),
    testrun::test_case("thread_passes_its_arguments_and_moves", thread_passes_its_arguments_and_moves),
    testrun::test_case("threads_writing_at_once_keep_each_ones_order",
                       threads_writing_at_once_keep_each_ones_order),
};

}  // namespace

int main() { testrun::run_registry(registry); }
