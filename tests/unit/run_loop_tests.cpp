// Tests of the run loop through a report that records every event: order with one
// thread, every test once and the long-running warning with several, fail-fast,
// force-ignore and benchmarks.
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/core/bencher.h"
#include "testrun/reports/report_format.h"
#include "testrun/run/entry.h"
#include "testrun/run/run_loop.h"

namespace {

// `t` and the number: appended, since g++ 12 at -O3 takes `"t" + std::to_string(i)`
// for an overlapping copy.
std::string numbered_name(std::size_t i) {
  std::string name = "t";
  name += std::to_string(i);
  return name;
}

using namespace std::chrono_literals;
using testrun::check;
using testrun::check_eq;

// A report that keeps one line per event.
class EventLog final : public testrun::ReportFormat {
 public:
  std::vector<std::string> events;
  testrun::RunSummary last_summary;
  bool reads_outputs = true;
  // The thread that made the log (the one that runs the run loop) and how many test
  // events came from another.
  std::thread::id caller = std::this_thread::get_id();
  std::size_t events_elsewhere = 0;

  void note_thread() {
    if (std::this_thread::get_id() != caller) ++events_elsewhere;
  }

  bool reads_summary_outputs() const override { return reads_outputs; }

  testrun::IoResult listing_started() override { return {}; }
  testrun::IoResult test_listed(const testrun::TestDescriptor&, std::string_view) override { return {}; }
  testrun::IoResult listing_finished(const testrun::ListingCounts&) override { return {}; }
  testrun::IoResult run_started(std::uint64_t count, std::optional<std::uint64_t>) override {
    events.push_back("run_started " + std::to_string(count));
    return {};
  }
  testrun::IoResult test_started(const testrun::TestDescriptor& d) override {
    note_thread();
    events.push_back("started " + std::string(d.name));
    return {};
  }
  testrun::IoResult test_running_long(const testrun::TestDescriptor& d) override {
    note_thread();
    events.push_back("running_long " + std::string(d.name));
    return {};
  }
  testrun::IoResult test_finished(const testrun::FinishedTest& f, const testrun::RunSummary&) override {
    static const char* const names[] = {"Ok",      "Failed",   "FailedWithMessage",
                                        "Ignored", "Measured", "TimeLimitExceeded"};
    note_thread();
    events.push_back("finished " + std::string(f.descriptor.name) + " " + names[f.outcome.index()]);
    return {};
  }
  testrun::IoValue<bool> run_finished(const testrun::RunSummary& summary) override {
    last_summary = summary;
    events.emplace_back("run_finished");
    return summary.failed == 0;
  }
};

// The outer tests run at the same time, so each counter belongs to one of them.
std::atomic<int> force_ignored_calls{0};
std::atomic<int> benchmark_calls{0};
std::atomic<int> counted_calls{0};
std::atomic<int> lane_calls{0};
std::atomic<bool> release_blocked{false};
std::atomic<bool> blocked_ended{false};
// Set to 0 before each run; a 0 afterwards means that the test did not record anything, as a
// thread has at least one processor.
std::atomic<int> test_thread_processors{0};

// Never returns: its thread is given up at the hard time-out and ends with the process.
void stuck() {
  // The line break puts the time-out note that follows on a line of its own in the output expected
  // later.
  std::cout << "written so far\n";
  for (;;) std::this_thread::sleep_for(50ms);
}

void passes() {}
void passes_with_output() { std::cout << "passing output"; }
void fails_with_output() {
  std::cout << "failing output";
  testrun::fail("after output");
}
void sleeps() { std::this_thread::sleep_for(1200ms); }
void fails() { testrun::fail("expected in this test"); }
void counts_force_ignored_call() { ++force_ignored_calls; }
void counts_call() { ++counted_calls; }
void counts_lane_call() { ++lane_calls; }
// Waits for the release, or 5 s where a run wrongly waits for it before releasing it.
void blocks_until_released() {
  const auto give_up_at = std::chrono::steady_clock::now() + 5s;
  while (!release_blocked.load() && std::chrono::steady_clock::now() < give_up_at)
    std::this_thread::sleep_for(5ms);
  blocked_ended.store(true);
}

// How many processors a thread may run on (1 where that cannot be read).
#ifdef __linux__
int processor_count(const cpu_set_t& set) { return CPU_COUNT(&set); }
#endif
int processors_of_this_thread() {
#ifdef __linux__
  cpu_set_t set;
  if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) == 0) return processor_count(set);
#endif
  return 1;
}
int processors_of_the_main_thread() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(getpid(), sizeof set, &set) == 0) return processor_count(set);
#endif
  return 1;
}
void records_its_processors() { test_thread_processors.store(processors_of_this_thread()); }
testrun::TestResult measures(testrun::Bencher& bencher) {
  ++benchmark_calls;
  bencher.bytes = 1000;
  bencher.iter([] { return 1 + 1; });
  return testrun::TestResult::success();
}

// Makes an inner test at run time. TestFn takes plain test functions as well as those with a
// Bencher, so tests and benchmarks can stand in one registry.
testrun::TestDescriptor entry(std::string_view name, testrun::TestFn fn) {
  testrun::TestDescriptor d;
  d.name = name;
  d.test_fn = fn;
  return d;
}

// With capture on, what the inner tests print goes into their results, where several tests look
// for it.
testrun::RunnerOptions quiet_options() {
  testrun::RunnerOptions options;
  options.no_capture = false;
  return options;
}

struct Run {
  EventLog log;
  bool succeeded = false;
};

// The defaults switch off what most callers do not test: no inner test lasts the 60 s needed for a
// warning, and without a time-out none is given up.
Run run(const std::vector<testrun::TestDescriptor>& registry, const testrun::RunnerOptions& options,
        std::size_t threads, std::chrono::nanoseconds long_after = 60s, bool report_reads_outputs = true,
        std::optional<testrun::HardTimeout> timeout = std::nullopt) {
  Run result;
  result.log.reads_outputs = report_reads_outputs;
  testrun::RunSettings settings;
  settings.thread_count = threads;
  settings.long_running_after = long_after;
  settings.isolation.timeout = std::move(timeout);
  auto outcome = testrun::run_tests(options, registry, result.log, settings);
  // The outcome holds a bool when the run went through; for an error std::get throws, so a broken
  // run cannot pass for a failed one.
  result.succeeded = std::get<bool>(outcome);
  return result;
}

void one_thread_reports_in_start_order_without_warnings() {
  const std::vector<testrun::TestDescriptor> registry = {entry("a", passes), entry("b", sleeps),
                                                         entry("c", fails)};
  // "b" sleeps 1200 ms, far past the limit of 10 ms, yet the exact list below has no running_long
  // line: with one thread no warning is given.
  const Run r = run(registry, quiet_options(), 1, 10ms);
  check_eq(r.log.events,
           std::vector<std::string>{"run_started 3", "started a", "finished a Ok", "started b",
                                    "finished b Ok", "started c", "finished c Failed", "run_finished"});
  check(!r.succeeded, "a failed test fails the run");
  check_eq(r.log.last_summary.failures.size(), std::size_t{1});
}

void several_threads_warn_once_about_a_long_test() {
  const std::vector<testrun::TestDescriptor> registry = {entry("quick", passes), entry("slow", sleeps)};
  // The slow test passes the limit after 300 ms and goes on for about 900 ms more, which leaves
  // time for further warnings if the run gave them.
  const Run r = run(registry, quiet_options(), 2, 300ms);
  std::vector<std::string> warnings;
  for (const std::string& e : r.log.events) {
    // Searching backwards from position 0 can match just at the start, so this asks whether the
    // line begins with the word.
    if (e.rfind("running_long", 0) == 0) warnings.push_back(e);
  }
  check_eq(warnings, std::vector<std::string>{"running_long slow"});
  check(r.succeeded, "both tests pass");
  check_eq(r.log.last_summary.passed, std::uint64_t{2});
}

void fail_fast_stops_after_the_first_failure() {
  testrun::RunnerOptions options = quiet_options();
  options.fail_fast = true;
  const std::vector<testrun::TestDescriptor> registry = {entry("a", fails), entry("b", passes)};
  const Run r = run(registry, options, 1);
  // "b" has neither a start nor a finish line. The total below is still 2, so it counts the tests
  // chosen for the run and not those that were started.
  check_eq(r.log.events,
           std::vector<std::string>{"run_started 2", "started a", "finished a Failed", "run_finished"});
  check_eq(r.log.last_summary.total, std::uint64_t{2});
}

void force_ignore_never_calls_a_test() {
  testrun::RunnerOptions options = quiet_options();
  options.run_tests = false;
  // The bodies would raise the counter if they were called. That it stays at 0 while the summary
  // counts both as ignored shows that they were reported without being run.
  const Run r =
      run({entry("a", counts_force_ignored_call), entry("b", counts_force_ignored_call)}, options, 2);
  check_eq(force_ignored_calls.load(), 0);
  check_eq(r.log.last_summary.ignored, std::uint64_t{2});
  check(r.succeeded, "ignored tests do not fail the run");
}

void benchmarks_run_after_tests_or_once_as_tests() {
  // The benchmark is listed first on purpose: when benchmarks are measured it must still come
  // after the test.
  const std::vector<testrun::TestDescriptor> registry = {entry("bench", measures), entry("test", passes)};
  testrun::RunnerOptions options = quiet_options();
  options.run_benchmarks = true;
  const Run measured = run(registry, options, 2);
  // The order is exact even with two threads, because the benchmark starts after the test has
  // finished.
  check_eq(measured.log.events,
           std::vector<std::string>{"run_started 2", "started test", "finished test Ok", "started bench",
                                    "finished bench Measured", "run_finished"});
  check_eq(measured.log.last_summary.measured, std::uint64_t{1});
  check(measured.log.last_summary.metrics.count("bench") == 1, "the benchmark has a metrics row");

  // The measured run above has already raised the counter, so only the difference tells about the
  // next run.
  const int before = benchmark_calls.load();
  const Run as_test = run(registry, quiet_options(), 1);
  // Without run_benchmarks the entries keep their registry order, and the benchmark ends as Ok
  // instead of Measured.
  check_eq(as_test.log.events, std::vector<std::string>{"run_started 2", "started bench", "finished bench Ok",
                                                        "started test", "finished test Ok", "run_finished"});
  check_eq(benchmark_calls.load() - before, 1);
}

// The summary keeps an output only where the report reads it: a passing test's only
// with show_output, and none at all for a report that takes outputs as they come.
void summary_keeps_outputs_only_where_read() {
  struct Case {
    bool show_output;
    bool report_reads;
    std::string expected;
  };
  // All four combinations. A report that does not read outputs gets none, even with show_output
  // set; for one that does, show_output decides about the passing test alone.
  const std::vector<Case> cases = {
      {false, true, "success '' failure 'failing output'"},
      {true, true, "success 'passing output' failure 'failing output'"},
      {false, false, "success '' failure ''"},
      {true, false, "success '' failure ''"},
  };
  const std::vector<testrun::TestDescriptor> registry = {entry("fails", fails_with_output),
                                                         entry("passes", passes_with_output)};
  for (const Case& c : cases) {
    testrun::RunnerOptions options = quiet_options();
    options.show_output = c.show_output;
    const Run r = run(registry, options, 1, 60s, c.report_reads);
    const testrun::RunSummary& summary = r.log.last_summary;
    // Both tests stay in the summary even where their output is dropped, and the [0] accesses
    // below need that entry in each list.
    check_eq(summary.successes.size() + summary.failures.size(), std::size_t{2});
    // The failure's output starts with what it wrote; its failure report follows.
    const std::string failure =
        summary.failures[0].output.substr(0, std::string_view("failing output").size());
    // The settings are put in front of both sides, so that a mismatch tells which case it came
    // from.
    check_eq(std::string(c.show_output ? "shown, " : "") + (c.report_reads ? "read: " : "not read: ") +
                 "success '" + summary.successes[0].output + "' failure '" + failure + "'",
             std::string(c.show_output ? "shown, " : "") + (c.report_reads ? "read: " : "not read: ") +
                 c.expected);
  }
}

// A test past the hard time-out on a thread fails with its output so far; the run
// goes on and finishes without waiting for it.
void a_test_past_the_time_out_is_given_up() {
  const std::vector<testrun::TestDescriptor> registry = {entry("a", passes), entry("b", stuck),
                                                         entry("c", fails)};
  for (const std::size_t threads : {std::size_t{1}, std::size_t{2}}) {
    // The limit is given twice, as a duration and as text; the text is what appears in the note
    // "timed out after 0.2 s".
    const Run r = run(registry, quiet_options(), threads, 60s, true, testrun::HardTimeout{200ms, "0.2"});
    check(!r.succeeded, "the run fails");
    const testrun::RunSummary& summary = r.log.last_summary;
    check_eq(summary.passed, std::uint64_t{1});
    // The failures are "b", given up, and "c", which comes after it. With one thread this shows
    // that a stuck test does not hold up those still to start.
    check_eq(summary.failed, std::uint64_t{2});
    std::vector<std::string> failures;
    for (const auto& failure : summary.failures)
      failures.push_back(std::string(failure.descriptor.name) + ": " + failure.output);
    // With two threads "b" and "c" may fail in either order; sorting the texts puts "b: " first.
    std::sort(failures.begin(), failures.end());
    check_eq(failures.size(), std::size_t{2});
    check_eq(failures[0], std::string("b: written so far\nnote: timed out after 0.2 s"));
    // Just the start is compared, up to the bracket. The whole text serves as the message, so a
    // failed check shows what was there.
    check(failures[1].rfind("c: \nthread 'c' (", 0) == 0, failures[1]);
    const auto finished_b =
        std::find(r.log.events.begin(), r.log.events.end(), "finished b FailedWithMessage");
    check(finished_b != r.log.events.end(), "b is reported as failed with a message");
    check_eq(r.log.events.back(), std::string("run_finished"));
  }
}

// On several threads, every test runs once and is reported once, started before it
// finished, through a report that is not safe to call from two threads at once.
void several_threads_run_and_report_every_test_once() {
  constexpr std::size_t count = 300;
  std::vector<std::string> names;
  // entry() takes the name as a view. With the room reserved, a later push_back cannot move the
  // strings that such views point to.
  names.reserve(count);
  std::vector<testrun::TestDescriptor> registry;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "t";
    name += std::to_string(i);
    names.push_back(std::move(name));
    // Uses the string in the vector, as the local one has just been moved from.
    registry.push_back(entry(names.back(), counts_call));
  }
  const int before = counted_calls.load();
  const Run r = run(registry, quiet_options(), 3);
  check_eq(counted_calls.load() - before, static_cast<int>(count));
  std::map<std::string, std::string> seen;  // name -> its events in order
  for (const std::string& e : r.log.events) {
    const std::size_t space = e.find(' ');
    if (e.rfind("started ", 0) == 0) seen[e.substr(space + 1)] += "started;";
    // The name lies between the first and the last space. In "finished t7 Ok" these are at 8 and
    // 11, so 2 characters are taken from position 9. The line "run_started 300" begins with
    // neither word and is passed over.
    if (e.rfind("finished ", 0) == 0) seen[e.substr(space + 1, e.rfind(' ') - space - 1)] += "finished;";
  }
  check_eq(seen.size(), count);
  // Comparing the whole chain catches a test reported twice, as "started;started;finished;", and
  // one finished before it started. The size check above catches one that is missing.
  for (const auto& [name, events] : seen) {
    std::string actual = name;
    actual += ": ";
    actual += events;
    std::string expected = name;
    expected += ": started;finished;";
    check_eq(actual, expected);
  }
  check_eq(r.log.last_summary.passed, std::uint64_t{count});
  check_eq(r.log.events.back(), std::string("run_finished"));
}

// With several threads a fail-fast stop starts nothing more and does not wait for
// the test still running, which is not reported.
void several_threads_stop_at_the_first_failure_without_waiting() {
  testrun::RunnerOptions options = quiet_options();
  options.fail_fast = true;
  // Both flags are cleared before the run, since a release left over would let "a" end at once.
  release_blocked.store(false);
  blocked_ended.store(false);
  const std::vector<testrun::TestDescriptor> registry = {entry("a", blocks_until_released), entry("b", fails),
                                                         entry("c", passes), entry("d", passes)};
  const Run r = run(registry, options, 2);
  // Read before the release, or "a" could end because of the release and look as if the run had
  // waited for it.
  const bool returned_while_blocked = !blocked_ended.load();
  // Comes before the check, so that "a" is let go even if the check fails.
  release_blocked.store(true);
  check(returned_while_blocked, "the run ended without waiting for the test still running");
  std::vector<std::string> events = r.log.events;
  // The first and the last event have fixed places and are left out of the sort. The order between
  // them is then alphabetical and says nothing about time: "finished b Failed" merely sorts before
  // "started a".
  std::sort(events.begin() + 1, events.end() - 1);  // the two starts may come in either order
  // "c" and "d" were not started, and "a" has a start line but no finish line. The summary counts
  // the failure of "b" alone.
  check_eq(events, std::vector<std::string>{"run_started 4", "finished b Failed", "started a", "started b",
                                            "run_finished"});
  check_eq(r.log.last_summary.failed, std::uint64_t{1});
  while (!blocked_ended.load()) std::this_thread::sleep_for(5ms);
}

// Many trivial tests on many lanes: every test runs once and is reported once,
// started in the run's order and before it finished, and every report call comes from the thread that
// runs the run loop.
void many_lanes_report_every_test_once_on_the_calling_thread() {
  constexpr std::size_t count = 3000;
  std::vector<std::string> names;
  names.reserve(count);
  std::vector<testrun::TestDescriptor> registry;
  registry.reserve(count);
  for (std::size_t i = 0; i < count; ++i) names.push_back(numbered_name(i));
  for (const std::string& name : names) registry.push_back(entry(name, counts_lane_call));
  for (const std::size_t threads : {std::size_t{2}, std::size_t{8}, std::size_t{15}}) {
    const int before = lane_calls.load();
    const Run r = run(registry, quiet_options(), threads);
    check_eq(lane_calls.load() - before, static_cast<int>(count));
    check_eq(r.log.events_elsewhere, std::size_t{0});
    std::map<std::string, std::string> seen;  // name -> its events in order
    for (const std::string& e : r.log.events) {
      const std::size_t space = e.find(' ');
      if (e.rfind("started ", 0) == 0) seen[e.substr(space + 1)] += "started;";
      if (e.rfind("finished ", 0) == 0) seen[e.substr(space + 1, e.rfind(' ') - space - 1)] += "finished;";
    }
    check_eq(seen.size(), count);
    // Starts are told in the order the tests were taken: the run's order.
    std::vector<std::string> starts;
    for (const std::string& e : r.log.events) {
      if (e.rfind("started ", 0) == 0) starts.push_back(e.substr(e.find(' ') + 1));
    }
    check(starts == names, "tests started in the run's order");
    std::size_t complete = 0;
    for (const auto& [name, events] : seen) complete += events == "started;finished;" ? 1 : 0;
    check_eq(complete, count);
    check(r.succeeded, "every test passed");
    check_eq(r.log.last_summary.passed, std::uint64_t{count});
    check_eq(r.log.events.back(), std::string("run_finished"));
  }
}

// Under load on many lanes a fail-fast stop reports exactly one failure, and
// nothing after it: every test reported was started first.
void many_lanes_stop_at_the_first_failure_under_load() {
  constexpr std::size_t count = 3000;
  std::vector<std::string> names;
  names.reserve(count);
  std::vector<testrun::TestDescriptor> registry;
  registry.reserve(count);
  for (std::size_t i = 0; i < count; ++i) names.push_back(numbered_name(i));
  for (std::size_t i = 0; i < count; ++i)
    registry.push_back(entry(names[i], i % 500 == 499 ? fails : passes));
  testrun::RunnerOptions options = quiet_options();
  options.fail_fast = true;
  for (const std::size_t threads : {std::size_t{8}, std::size_t{15}}) {
    const Run r = run(registry, options, threads);
    check(!r.succeeded, "the run failed");
    check_eq(r.log.events_elsewhere, std::size_t{0});
    check_eq(r.log.last_summary.failed, std::uint64_t{1});
    const std::vector<std::string>& events = r.log.events;
    check(events.size() >= 3, "a start, the failure and the end");
    const std::string& failure = events[events.size() - 2];
    check(failure.rfind("finished ", 0) == 0 && failure.ends_with(" Failed"),
          "the failure is the last report");
    std::set<std::string> started;
    std::size_t finished = 0;
    for (const std::string& e : events) {
      const std::size_t space = e.find(' ');
      if (e.rfind("started ", 0) == 0) started.insert(e.substr(space + 1));
      if (e.rfind("finished ", 0) != 0) continue;
      ++finished;
      check(started.count(e.substr(space + 1, e.rfind(' ') - space - 1)) == 1, "started before it finished");
    }
    check_eq(static_cast<std::uint64_t>(finished), r.log.last_summary.passed + 1);
    check(finished < count, "the run stopped early");
  }
}

// A test's thread may run on every processor the run could use, so the threads it
// starts spread over them, whichever processor the runner started it on; the thread
// that called the run may use them all again afterwards.
void a_test_thread_may_use_every_processor() {
  for (const std::size_t threads : {std::size_t{1}, std::size_t{2}}) {
    test_thread_processors.store(0);
    // Taken on the thread that calls the run, to compare with its value afterwards: if the run
    // narrows its caller's processors, it must put them back.
    const int caller_before = processors_of_this_thread();
    const Run r = run({entry("a", records_its_processors), entry("b", passes)}, quiet_options(), threads);
    check(r.succeeded, "both tests pass");
    // The measure is the main thread's set, not a fixed number, so the test also holds on a
    // machine with one processor.
    check_eq(test_thread_processors.load(), processors_of_the_main_thread());
    check_eq(processors_of_this_thread(), caller_before);
  }
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("a_test_past_the_time_out_is_given_up", a_test_past_the_time_out_is_given_up),
    testrun::test_case("a_test_thread_may_use_every_processor", a_test_thread_may_use_every_processor),
    testrun::test_case("benchmarks_run_after_tests_or_once_as_tests",
                       benchmarks_run_after_tests_or_once_as_tests),
    testrun::test_case("fail_fast_stops_after_the_first_failure", fail_fast_stops_after_the_first_failure),
    testrun::test_case("force_ignore_never_calls_a_test", force_ignore_never_calls_a_test),
    testrun::test_case("many_lanes_report_every_test_once_on_the_calling_thread",
                       many_lanes_report_every_test_once_on_the_calling_thread),
    testrun::test_case("many_lanes_stop_at_the_first_failure_under_load",
                       many_lanes_stop_at_the_first_failure_under_load),
    testrun::test_case("one_thread_reports_in_start_order_without_warnings",
                       one_thread_reports_in_start_order_without_warnings),
    testrun::test_case("several_threads_run_and_report_every_test_once",
                       several_threads_run_and_report_every_test_once),
    testrun::test_case("several_threads_stop_at_the_first_failure_without_waiting",
                       several_threads_stop_at_the_first_failure_without_waiting),
    testrun::test_case("several_threads_warn_once_about_a_long_test",
                       several_threads_warn_once_about_a_long_test),
    testrun::test_case("summary_keeps_outputs_only_where_read", summary_keeps_outputs_only_where_read),
};

}  // namespace

int main() { testrun::run_registry(registry); }
