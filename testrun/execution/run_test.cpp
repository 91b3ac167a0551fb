#include "testrun/execution/run_test.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <variant>

#include "testrun/check/check.h"
#include "testrun/check/expectation_log.h"
#include "testrun/check/failure_report.h"
#include "testrun/core/bencher.h"
#include "testrun/core/io_result.h"
#include "testrun/core/thread_name.h"
#include "testrun/execution/capture.h"
#include "testrun/execution/fatal_exit.h"
#include "testrun/execution/test_owned_thread.h"
#include "testrun/execution/test_threads_scope.h"

namespace testrun {
namespace {

using Clock = std::chrono::steady_clock;

std::string readable_type_name(const std::type_info* type) {
  if (type == nullptr) return "<unknown>";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type->name());
}

std::string uncaught_exception_text(const std::string& type_name) {
  return "uncaught exception of type `" + type_name + "`";
}

// A failure that did not come through a check has no position of its own: its
// report names the test's declared position. The report of an exception names its
// type; the failure keeps the exception's text as its message.
CaughtFailure reported(const TestDescriptor& d, CaughtFailure failure, bool thrown) {
  std::string message;
  if (!failure.text) {
    message = uncaught_exception_text(failure.type_name);
  } else if (thrown) {
    message = uncaught_exception_text(failure.type_name) + ": " + testrun::detail::quoted(*failure.text);
  } else {
    message = *failure.text;
  }
  write_failure_report(message, SourcePosition{d.source_path, static_cast<std::uint_least32_t>(d.start_line),
                                               static_cast<std::uint_least32_t>(d.start_col)});
  return failure;
}

CaughtFailure reported_exception(const TestDescriptor& d, CaughtFailure failure) {
  return reported(d, std::move(failure), true);
}

std::optional<CaughtFailure> failure_of(const TestResult& result, const TestDescriptor& d) {
  if (result.passed()) return std::nullopt;
  return reported(d, CaughtFailure{result.failure_text(), "std::string"}, false);
}

// Calls the entry's function once; the failure it returns, if any.
std::optional<CaughtFailure> call_once(const TestDescriptor& d) {
  if (const auto* plain = std::get_if<PlainTestFunction>(&d.test_fn)) {
    (*plain)();
    return std::nullopt;
  }
  if (const auto* function = std::get_if<TestFunction>(&d.test_fn)) return failure_of((*function)(), d);
  if (const auto* callable = std::get_if<CallableTest>(&d.test_fn)) {
    return failure_of(callable->invoke(callable->target), d);
  }
  Bencher bencher;  // a benchmark run as a test: its routine runs once
  return failure_of(std::get<BenchFunction>(d.test_fn)(bencher), d);
}

// Calls the entry's function once and catches whatever failure it raises, also
// the failure of a testrun::thread it destroyed without joining, and fails a test
// that returns while a testrun::thread it started is still running.
TESTRUN_CATCHES_THREAD_END std::optional<CaughtFailure> call_catching(const TestDescriptor& d) {
  detail::discard_handed_over_failure();
  const detail::TestThreadsScope threads;
  try {
    std::optional<CaughtFailure> failure = call_once(d);
    if (!failure) detail::raise_handed_over_failure();
    if (!failure && threads.any_unjoined()) {
      return reported(d, CaughtFailure{std::string(detail::unjoined_thread_message), "std::string"}, false);
    }
    return failure;
  } catch (const TestFailure& failure) {
    return CaughtFailure{failure.message, "testrun::TestFailure"};
  } catch (const abi::__forced_unwind&) {
    // The thread is ending (pthread_exit, or a cancellation): its unwinding must go
    // on. The caller records the failure on the way.
    static_cast<void>(reported(d, CaughtFailure{std::string(thread_ended_message), "std::string"}, false));
    throw;
  } catch (const OwnedThreadEnded&) {
    return reported(d, CaughtFailure{std::string(owned_thread_ended_message), "std::string"}, false);
  } catch (const std::exception& error) {
    return reported_exception(
        d, CaughtFailure{std::string(error.what()), readable_type_name(abi::__cxa_current_exception_type())});
  } catch (const std::string& text) {
    return reported_exception(d, CaughtFailure{text, "std::string"});
  } catch (const char* text) {
    return reported_exception(d, CaughtFailure{std::string(text ? text : ""), "const char*"});
  } catch (...) {
    return reported_exception(
        d, CaughtFailure{std::nullopt, readable_type_name(abi::__cxa_current_exception_type())});
  }
}

// A test with failed expectations has failed. Its message is theirs, in the order
// they failed, joined by line feeds, followed by that of the failure that ended it
// (if any); an expected failure's text is looked for in all of it.
std::optional<CaughtFailure> with_failed_expectations(const ExpectationLog& log,
                                                      std::optional<CaughtFailure> failure) {
  const std::vector<std::string> messages = log.messages();
  if (messages.empty()) return failure;
  std::string text;
  for (const std::string& message : messages) {
    if (!text.empty()) text += '\n';
    text += message;
  }
  if (failure) {
    text += '\n';
    text += failure->text ? *failure->text : uncaught_exception_text(failure->type_name);
  }
  return CaughtFailure{std::move(text), failure ? failure->type_name : std::string("testrun::TestFailure")};
}

}  // namespace

std::optional<CaughtFailure> call_test_function(const TestDescriptor& d) {
  const ExpectationScope expectations;
  std::optional<CaughtFailure> failure = call_catching(d);
  return with_failed_expectations(*expectations.log(), std::move(failure));
}

namespace {

std::string position_suffix(const TestDescriptor& d) {
  if (d.source_path.empty()) return "";
  return " at " + std::string(d.source_path) + ":" + std::to_string(d.start_line) + ":" +
         std::to_string(d.start_col);
}

TestOutcome judge_expected_failure(const TestDescriptor& d, const std::optional<CaughtFailure>& failure) {
  if (!failure) return outcome::FailedWithMessage{"test did not panic as expected" + position_suffix(d)};
  const auto* containing = std::get_if<ExpectFailureContaining>(&d.expected_failure);
  if (containing == nullptr) return outcome::Ok{};
  if (failure->text) {
    const bool holds = failure->holds_expected_text
                           ? *failure->holds_expected_text
                           : failure->text->find(containing->text) != std::string::npos;
    if (holds) return outcome::Ok{};
    return outcome::FailedWithMessage{"panic did not contain expected string\n      panic message: " +
                                      testrun::detail::quoted(*failure->text) +
                                      "\n expected substring: " + testrun::detail::quoted(containing->text)};
  }
  return outcome::FailedWithMessage{
      "expected panic with string value,\n found non-string value: `" + failure->type_name +
      "`\n     expected substring: " + testrun::detail::quoted(containing->text)};
}

// Where a test runs: on a thread of its own, or on a thread of the runner's that
// must not end.
enum class TestThreadKind { Own, Borrowed };

// Runs a test on the calling thread and sends its record. A test that ends its own
// thread is recorded as failed on the way; one that would end a runner's thread
// ends the process.
TESTRUN_CATCHES_THREAD_END void run_here(LaunchSettings& settings, std::size_t id, const TestDescriptor& d,
                                         std::shared_ptr<CaptureBuffer> buffer, TestThreadKind thread) {
  set_current_thread_name(d.name);
  reset_standard_streams();
  std::optional<ThreadCapture> captured;
  if (buffer) captured.emplace(std::move(buffer));
  const auto start = Clock::now();
  const auto send = [&](const std::optional<CaughtFailure>& failure) {
    const auto run_time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
    std::optional<std::chrono::nanoseconds> exec_time;
    if (settings.time_options) exec_time = run_time;
    std::string output = captured ? captured->finish() : std::string();
    FinishedTest finished{
        id,      d, judge_test(d, failure, exec_time, settings.time_options), exec_time, std::move(output),
        run_time};
    settings.queue.send(std::move(finished));
  };
  std::optional<CaughtFailure> failure;
  try {
    failure = call_test_function(d);
  } catch (const abi::__forced_unwind&) {
    if (thread == TestThreadKind::Borrowed) end_process_for(runner_thread_ended_reason);
    send(CaughtFailure{std::string(thread_ended_message), "std::string"});
    throw;
  }
  send(failure);
}

// The body of a test's own thread: runs the test; a failure after its record was
// sent is noted for the join.
TESTRUN_CATCHES_THREAD_END void run_on_own_thread(LaunchSettings& settings, std::size_t id,
                                                  const TestDescriptor& d,
                                                  const std::shared_ptr<CaptureBuffer>& buffer,
                                                  std::atomic<bool>& failed_after_report) {
  try {
    if (settings.release_to) settings.release_to->release_current_thread();
    run_here(settings, id, d, buffer, TestThreadKind::Own);
  } catch (const abi::__forced_unwind&) {
    throw;  // the test ended its thread, after its record was sent
  } catch (...) {
    failed_after_report.store(true);
  }
}

}  // namespace

TestOutcome judge_test(const TestDescriptor& d, const std::optional<CaughtFailure>& failure,
                       std::optional<std::chrono::nanoseconds> exec_time,
                       const std::optional<TimeOptions>& time_options) {
  TestOutcome judged;
  if (std::holds_alternative<ExpectNoFailure>(d.expected_failure)) {
    judged = failure ? TestOutcome{outcome::Failed{}} : TestOutcome{outcome::Ok{}};
  } else {
    judged = judge_expected_failure(d, failure);
  }
  if (std::holds_alternative<outcome::Ok>(judged) && time_options && time_options->ensure_time && exec_time &&
      *exec_time >= time_options->threshold_for(d.test_kind).critical) {
    return outcome::TimeLimitExceeded{};
  }
  return judged;
}

std::shared_ptr<LaunchSettings> make_launch_settings(const RunnerOptions& options, std::size_t stack_size) {
  auto settings = std::make_shared<LaunchSettings>();
  settings->no_capture = options.no_capture;
  settings->time_options = options.time_options;
  settings->stack_size = stack_size;
  return settings;
}

std::optional<RunningTest> launch_test_on_thread(const std::shared_ptr<LaunchSettings>& settings,
                                                 std::size_t id, const TestDescriptor& descriptor) {
  auto failed_after_report = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CaptureBuffer> buffer;
  if (!settings->no_capture) buffer = std::make_shared<CaptureBuffer>();
  // The thread holds only what it owns or shares: it may outlive the run loop.
  auto body = [settings, id, descriptor, failed_after_report, buffer] {
    run_on_own_thread(*settings, id, descriptor, buffer, *failed_after_report);
  };
  auto spawned = TestThread::spawn(descriptor.name, settings->stack_size, std::move(body),
                                   ThreadStacks{settings->stacks, true});
  if (auto* thread = std::get_if<TestThread>(&spawned)) {
    return RunningTest{std::move(*thread), std::move(failed_after_report), std::move(buffer), nullptr};
  }
  if (std::holds_alternative<TestThread::WouldBlock>(spawned)) {
    run_here(*settings, id, descriptor, std::move(buffer), TestThreadKind::Borrowed);
    return std::nullopt;
  }
  fatal_error("failed to spawn thread to run test: " +
              io_error_from_errno(std::get<TestThread::SpawnError>(spawned).error_number).description);
}

TestOutcome join_test(std::optional<RunningTest> running, TestOutcome recorded) {
  if (!running) return recorded;
  running->thread.join();
  if (running->failed_after_report->load() && std::holds_alternative<outcome::Ok>(recorded)) {
    return outcome::FailedWithMessage{"panicked after reporting success"};
  }
  return recorded;
}

TESTRUN_CATCHES_THREAD_END void run_benchmark(LaunchSettings& settings, std::size_t id,
                                              const TestDescriptor& d) {
  set_current_thread_name(d.name);
  reset_standard_streams();
  std::optional<ThreadCapture> captured;
  if (!settings.no_capture) captured.emplace();
  Bencher bencher;
  const ExpectationScope expectations;
  const auto start = Clock::now();
  std::optional<CaughtFailure> failure;
  try {
    failure = failure_of(std::get<BenchFunction>(d.test_fn)(bencher), d);
  } catch (const TestFailure& f) {
    failure = CaughtFailure{f.message, "testrun::TestFailure"};
  } catch (const abi::__forced_unwind&) {
    end_process_for(runner_thread_ended_reason);
  } catch (...) {
    failure = CaughtFailure{std::nullopt, readable_type_name(abi::__cxa_current_exception_type())};
  }
  const auto run_time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  failure = with_failed_expectations(*expectations.log(), std::move(failure));
  std::string output = captured ? captured->finish() : std::string();
  set_current_thread_name({});
  if (failure) {
    settings.queue.send(FinishedTest{id, d, outcome::Failed{}, std::nullopt, std::move(output), run_time});
    return;
  }
  std::vector<double> samples = bencher.samples();
  std::sort(samples.begin(), samples.end());
  BenchSamples stats;
  const std::size_t n = samples.size();
  stats.median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  stats.deviation = samples.back() - samples.front();
  for (double sample : samples) stats.sum += sample;
  if (bencher.bytes != 0) {
    const double median = stats.median < 1 ? 1 : stats.median;
    stats.mb_per_second = static_cast<std::uint64_t>(static_cast<double>(bencher.bytes) * 1000.0 / median);
  }
  settings.queue.send(
      FinishedTest{id, d, outcome::Measured{stats}, std::nullopt, std::move(output), run_time});
}

}  // namespace testrun
