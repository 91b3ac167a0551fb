#pragma once
// IWYU pragma: private
// Running and judging one entry: a test on a thread of its own with its output
// captured, or a benchmark on the calling thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "testrun/core/cpu_placement.h"
#include "testrun/core/descriptor.h"
#include "testrun/core/outcome.h"
#include "testrun/execution/completion_queue.h"
#include "testrun/execution/test_thread.h"
#include "testrun/execution/thread_end.h"
#include "testrun/options/runner_options.h"

namespace testrun {

// How a test function failed: with a text, or with a value that carries none
// (then `type_name` names the type of what was thrown).
struct CaughtFailure {
  std::optional<std::string> text;
  std::string type_name;
  // Set where the text was cut short to travel (see child_result.h): whether the
  // whole text held the substring the test expects, judged where it was whole.
  std::optional<bool> holds_expected_text = std::nullopt;
};

// Calls the entry's function once on the calling thread and catches whatever failure
// it raises; a failure that did not come through a check writes its report first.
// A test that ends its thread (pthread_exit, or a cancellation) gets the report of
// `thread_ended_message`, and the unwinding goes on (abi::__forced_unwind): the
// caller records that failure on the way, and cannot stop the thread's end.
std::optional<CaughtFailure> call_test_function(const TestDescriptor& descriptor);

// Judges a test from its expected failure, what was caught and its time.
TestOutcome judge_test(const TestDescriptor& descriptor, const std::optional<CaughtFailure>& failure,
                       std::optional<std::chrono::nanoseconds> exec_time,
                       const std::optional<TimeOptions>& time_options);

class CaptureBuffer;

// The child process a test runs in, as the run that launched it sees it.
class TestChild {
 public:
  virtual ~TestChild() = default;
  // Its process id; 0 when none was known.
  virtual std::int64_t child_pid() const = 0;
  // Ends it, and keeps the test from running again.
  virtual void stop() = 0;
};

// A test running on its own thread (or, with process isolation, watched by a thread
// of its own), until the run loop joins it.
struct RunningTest {
  TestThread thread;
  // Set when the thread failed after it had sent its record.
  std::shared_ptr<std::atomic<bool>> failed_after_report;
  // What the test has written so far, while its output is captured on a thread.
  std::shared_ptr<CaptureBuffer> output;
  // The test's child process, when it runs in one.
  std::shared_ptr<TestChild> process;
};

// What launching and running an entry need besides the entry. A test's thread
// shares ownership of it, so that it outlives the threads that a fail-fast stop
// leaves running until the process ends.
struct LaunchSettings {
  bool no_capture = false;
  std::optional<TimeOptions> time_options;
  std::size_t stack_size = 2 << 20;
  CompletionQueue queue;
  // Where the run loop's launches borrow test stacks, if anywhere; only the run
  // loop's thread uses it, while the run loop (which owns the pool) lives.
  StackPool* stacks = nullptr;
  // Where a test's thread goes before its test runs, when the thread that starts it
  // is kept on one processor.
  std::shared_ptr<const CpuPlacement> release_to = nullptr;
};

// Settings that take the run's no_capture and time_options.
std::shared_ptr<LaunchSettings> make_launch_settings(const RunnerOptions& options, std::size_t stack_size);

// Launches one entry as a test on a thread of its own. Its FinishedTest always
// arrives through the queue; the result is the running thread, or nothing when no
// thread could be started without waiting and the test ran on the calling thread.
std::optional<RunningTest> launch_test_on_thread(const std::shared_ptr<LaunchSettings>& settings,
                                                 std::size_t id, const TestDescriptor& descriptor);

// Waits for a test's thread, if any, and returns the recorded outcome, turned into
// a failure when the thread failed after reporting success.
TestOutcome join_test(std::optional<RunningTest> running, TestOutcome recorded);

// Runs a benchmark entry on the calling thread and sends its record to the queue.
void run_benchmark(LaunchSettings& settings, std::size_t id, const TestDescriptor& descriptor);

}  // namespace testrun
