// Tests of the run's trace: lane assignment, the timeline the run loop feeds, the
// setting, and the JSON and SVG writers byte for byte on a fixed timeline.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/core/run_timeline.h"
#include "testrun/options/trace_setting.h"
#include "testrun/reports/report_format.h"
#include "testrun/reports/run_listeners.h"
#include "testrun/reports/timeline_listener.h"
#include "testrun/reports/trace_json.h"
#include "testrun/reports/trace_svg.h"
#include "testrun/run/entry.h"
#include "testrun/run/run_loop.h"

namespace {

using namespace std::chrono_literals;
using testrun::check;
using testrun::check_eq;
using testrun::RunTimeline;
using testrun::TestDescriptor;

// Sets the two fields the trace tests depend on and leaves the rest at their defaults. Such a
// descriptor is for feeding a timeline by hand; the tests that go through the run loop use
// test_case, which gives a body to run.
TestDescriptor named(std::string_view name, testrun::TestKind kind = testrun::TestKind::Unit) {
  TestDescriptor d;
  d.name = name;
  d.test_kind = kind;
  return d;
}

// A report that writes nothing.
class NullReport final : public testrun::ReportFormat {
 public:
  testrun::IoResult listing_started() override { return {}; }
  testrun::IoResult test_listed(const TestDescriptor&, std::string_view) override { return {}; }
  testrun::IoResult listing_finished(const testrun::ListingCounts&) override { return {}; }
  testrun::IoResult run_started(std::uint64_t, std::optional<std::uint64_t>) override { return {}; }
  testrun::IoResult test_started(const TestDescriptor&) override { return {}; }
  testrun::IoResult test_running_long(const TestDescriptor&) override { return {}; }
  testrun::IoResult test_finished(const testrun::FinishedTest&, const testrun::RunSummary&) override {
    return {};
  }
  // The one answer with content: whether the run had no failures. The run loop test below has a
  // test that fails on purpose, and it ignores what the run returns.
  testrun::IoValue<bool> run_finished(const testrun::RunSummary& summary) override {
    return summary.failed == 0;
  }
};

// Builds the record a timeline gets when a test ends. The id is what ties it to the launch, not
// the descriptor. The fourth value stays empty, so the durations expected below come from the
// times handed to the timeline.
testrun::FinishedTest finished(std::size_t id, const TestDescriptor& d, testrun::TestOutcome outcome,
                               std::string output = {}) {
  return testrun::FinishedTest{id, d, std::move(outcome), std::nullopt, std::move(output)};
}

void lanes_take_the_lowest_free_number() {
  testrun::LaneSet lanes;
  struct Step {
    int release;  // -1: take a lane instead
    std::size_t expected;
  };
  // Lanes 0, 1 and 2 are taken and 1 is given back, so the next take gets 1 again. Then 0 and 2
  // are given back and taken in that order, and the last take finds all three busy and opens lane
  // 3. In the steps that release, expected is not looked at.
  const Step steps[] = {{-1, 0}, {-1, 1}, {-1, 2}, {1, 0},  {-1, 1},
                        {0, 0},  {2, 0},  {-1, 0}, {-1, 2}, {-1, 3}};
  for (const Step& step : steps) {
    if (step.release >= 0) {
      lanes.release(static_cast<std::size_t>(step.release));
    } else {
      check_eq(lanes.take(), step.expected);
    }
  }
  // Counts distinct lanes and not takes: the seven takes above used four lanes.
  check_eq(lanes.used(), std::size_t{4});
}

// A test heard of after another's end may have started before that end: it takes a
// lane free by its start, so that no lane's bars overlap.
void lanes_free_after_a_test_start_are_not_taken() {
  testrun::LaneSet lanes;
  check_eq(lanes.take(0), std::size_t{0});
  check_eq(lanes.take(10), std::size_t{1});
  // The second argument is the time the lane became free, which later takes compare with their
  // test's start.
  lanes.release(0, 100);
  check_eq(lanes.take(90), std::size_t{2});   // lane 0 was busy until 100
  check_eq(lanes.take(100), std::size_t{0});  // free from 100 on
  // Lane 1 is given back first but is free later than lane 2. The take below starts at 115, so
  // lane 1, free from 120, is passed over although its number is lower, and lane 0 is still held
  // since its second take.
  lanes.release(1, 120);
  lanes.release(2, 110);
  check_eq(lanes.take(115), std::size_t{2});  // the lowest lane free by 115
  check_eq(lanes.used(), std::size_t{3});
}

void names_outcomes_and_kinds() {
  struct Case {
    testrun::TestOutcome outcome;
    const char* word;
  };
  // A time-out has no outcome of its own; it is told from other failures by a message that begins
  // with `timed out after`. The same words further into a message leave it a plain failure, and
  // TimeLimitExceeded is shown as failed too.
  const Case cases[] = {
      {testrun::outcome::Ok{}, "passed"},
      {testrun::outcome::Failed{}, "failed"},
      {testrun::outcome::FailedWithMessage{"test did not panic as expected"}, "failed"},
      {testrun::outcome::FailedWithMessage{"timed out after 2.5 s"}, "timed out"},
      {testrun::outcome::FailedWithMessage{"note: timed out after 2 s"}, "failed"},
      {testrun::outcome::Ignored{}, "ignored"},
      {testrun::outcome::Measured{}, "measured"},
      {testrun::outcome::TimeLimitExceeded{}, "failed"},
  };
  for (const Case& c : cases) {
    // Goes through both steps the writers depend on: the outcome is first reduced to the trace's
    // own kind, which is then turned into its word.
    check_eq(std::string(testrun::trace_outcome_word(testrun::trace_outcome_of(c.outcome))),
             std::string(c.word));
  }
  check_eq(std::string(testrun::trace_kind_word(named("a", testrun::TestKind::Doc))), std::string("doc"));
  check_eq(std::string(testrun::trace_kind_word(named("a", testrun::TestKind::Unclassified))),
           std::string("unclassified"));
  TestDescriptor bench = named("b", testrun::TestKind::Integration);
  // The benchmark function outranks the kind: the descriptor still says Integration, yet the word
  // is benchmark. The pointer may be null because nothing here calls it.
  bench.test_fn = testrun::BenchFunction{nullptr};
  check_eq(std::string(testrun::trace_kind_word(bench)), std::string("benchmark"));
}

void formats_times() {
  struct Case {
    std::int64_t nanoseconds;
    const char* microseconds;
    const char* duration;
  };
  // Microseconds keep up to three decimals without trailing zeros. The duration takes the largest
  // unit that gives at least 1, up to seconds, so 3725 s is not turned into minutes. Digits past
  // the third decimal are cut, not rounded: 1'234'567 ns is 1.234 ms, and 999'999 ns stays 999.999
  // µs instead of becoming 1 ms. The bytes C2 B5 are the micro sign in UTF-8.
  const Case cases[] = {
      {0, "0", "0 ns"},
      {1, "0.001", "1 ns"},
      {10, "0.01", "10 ns"},
      {999, "0.999", "999 ns"},
      {1000, "1", "1 \xC2\xB5s"},
      {12'500, "12.5", "12.5 \xC2\xB5s"},
      {999'999, "999.999", "999.999 \xC2\xB5s"},
      {1'234'567, "1234.567", "1.234 ms"},
      {2'050'000'000, "2050000", "2.05 s"},
      {3'725'000'000'000, "3725000000", "3725 s"},
  };
  for (const Case& c : cases) {
    check_eq(testrun::trace_microseconds(c.nanoseconds), std::string(c.microseconds));
    check_eq(testrun::trace_duration_text(c.nanoseconds), std::string(c.duration));
  }
}

void reads_the_trace_setting() {
  struct Case {
    std::optional<std::string> value;
    std::optional<testrun::TraceForm> form;  // nothing: no trace, or an error when `error` is set
    const char* error;
  };
  // An empty value counts as unset. The ending is compared with its case, so `run.JSON` is
  // refused, while `.json` with nothing before it is accepted. A path that is not valid UTF-8 can
  // still be used; only in an error message is its bad byte replaced by U+FFFD, the bytes EF BF
  // BD.
  const Case cases[] = {
      {std::nullopt, std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
      {"run.json", testrun::TraceForm::Json, nullptr},
      {"out/run.svg", testrun::TraceForm::Svg, nullptr},
      {".json", testrun::TraceForm::Json, nullptr},
      {"\xff.svg", testrun::TraceForm::Svg, nullptr},
      {"run.JSON", std::nullopt,
       "TESTRUN_TRACE is `run.JSON`, should be a path ending in `.json` or `.svg`."},
      {"run.txt", std::nullopt, "TESTRUN_TRACE is `run.txt`, should be a path ending in `.json` or `.svg`."},
      {"svg", std::nullopt, "TESTRUN_TRACE is `svg`, should be a path ending in `.json` or `.svg`."},
      {"run.json/", std::nullopt,
       "TESTRUN_TRACE is `run.json/`, should be a path ending in `.json` or `.svg`."},
      {"\xff", std::nullopt,
       "TESTRUN_TRACE is `\xEF\xBF\xBD`, should be a path ending in `.json` or `.svg`."},
  };
  for (const Case& c : cases) {
    // Answers for TESTRUN_TRACE alone, so a reader that asked for another name would find it unset
    // and the cases with a path would fail.
    const testrun::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      return name == "TESTRUN_TRACE" ? c.value : std::nullopt;
    };
    const auto read = testrun::read_trace_setting(env);
    if (c.error != nullptr) {
      check(std::holds_alternative<testrun::FatalSettingError>(read), "an error");
      check_eq(std::get<testrun::FatalSettingError>(read).message, std::string(c.error));
      // An error holds no target, so std::get below would throw for these cases.
      continue;
    }
    // Three results are told apart: an error, no trace (an empty optional), and a target.
    const auto& target = std::get<std::optional<testrun::TraceTarget>>(read);
    check_eq(target.has_value(), c.form.has_value());
    if (target) {
      check(target->form == *c.form, "form");
      // The path is kept byte for byte, including the 0xFF of the `\xff.svg` case.
      check_eq(target->path, *c.value);
    }
  }
}

// Two lanes: alpha and a hostile name start together, gamma takes alpha's lane when
// it ends, the hostile one runs long, gamma times out, an ignored test follows on
// lane 0, the hostile one fails and the run stops there.
testrun::Timeline fixed_timeline() {
  // A fixed start, with each event at an offset from it, makes the timeline the same in each run;
  // the writers' output can then be compared byte for byte.
  const auto origin = RunTimeline::Clock::time_point(100s);
  const TestDescriptor alpha = named("alpha");
  // The name holds what each writer has to escape: a double quote, angle brackets, a byte that is
  // not valid UTF-8 and a line break.
  const TestDescriptor hostile = named("b\"e<t>a\xff\n", testrun::TestKind::Integration);
  const TestDescriptor gamma = named("gamma");
  const TestDescriptor skipped = named("skipped", testrun::TestKind::Doc);
  RunTimeline timeline("suite", 4242, origin);
  timeline.launched(0, alpha, std::nullopt, origin);
  // Alpha still holds lane 0, so this test gets lane 1 and keeps it until 6 ms.
  timeline.launched(1, hostile, std::nullopt, origin + 1us);
  timeline.finished(finished(0, alpha, testrun::outcome::Ok{}, "twelve bytes"), origin + 2500us);
  // The only launch here with a process id of its own; the others pass none and are recorded under
  // the run's 4242. It comes 100 µs after alpha's end, so lane 0 is free again.
  timeline.launched(2, gamma, 777, origin + 2600us);
  timeline.running_long(1, origin + 3ms);
  // The message is what makes this a time-out in the trace; the outcome itself is an ordinary
  // failure with text.
  timeline.finished(finished(2, gamma, testrun::outcome::FailedWithMessage{"timed out after 0.002 s"}),
                    origin + 5ms);
  // Times off the whole microsecond: a start at 5000.5 µs and a length of 0.1 µs check that the
  // writers keep fractions, and that a bar far thinner than a pixel is still drawn.
  timeline.launched(3, skipped, std::nullopt, origin + 5'000'500ns);
  timeline.finished(finished(3, skipped, testrun::outcome::Ignored{}), origin + 5'000'600ns);
  timeline.finished(finished(1, hostile, testrun::outcome::Failed{}, "out"), origin + 6ms);
  // The call names no test, yet the mark is expected to carry the hostile name, so it has to
  // follow that test's finish.
  timeline.stopped_early(origin + 6ms);
  // A record for a test never launched (given up already) changes nothing.
  timeline.finished(finished(9, alpha, testrun::outcome::Ok{}), origin + 6500us);
  // The end passed here sets the timeline's length to 7 ms, 1 ms past the last event that counts.
  return timeline.timeline(origin + 7ms);
}

void records_lanes_times_and_marks() {
  const testrun::Timeline t = fixed_timeline();
  check_eq(t.lane_count, std::size_t{2});
  check_eq(t.length, std::int64_t{7'000'000});
  struct Expected {
    const char* name;
    std::int64_t pid;
    std::size_t lane;
    std::int64_t start;
    std::int64_t duration;
    const char* outcome;
    std::size_t output_bytes;
  };
  // In launch order, not in the order of finishing, where the hostile test would come last. Its
  // duration is 6 ms less the 1 µs it started late, 5'999'000 ns; gamma's is 5 ms - 2.6 ms. The
  // last column is the length of the captured output: `twelve bytes` is 12 and `out` is 3.
  const Expected expected[] = {
      {"alpha", 4242, 0, 0, 2'500'000, "passed", 12},
      {"b\"e<t>a\xff\n", 4242, 1, 1'000, 5'999'000, "failed", 3},
      {"gamma", 777, 0, 2'600'000, 2'400'000, "timed out", 0},
      {"skipped", 4242, 0, 5'000'500, 100, "ignored", 0},
  };
  check_eq(t.tests.size(), std::size(expected));
  for (std::size_t i = 0; i < t.tests.size(); ++i) {
    const testrun::TimelineTest& test = t.tests[i];
    check_eq(test.name, std::string(expected[i].name));
    check_eq(test.pid, expected[i].pid);
    check_eq(test.lane, expected[i].lane);
    check_eq(test.start, expected[i].start);
    check_eq(test.duration, expected[i].duration);
    check_eq(std::string(testrun::trace_outcome_word(test.outcome)), std::string(expected[i].outcome));
    check_eq(test.output_bytes, expected[i].output_bytes);
  }
  // The size is checked before the marks are indexed. Only two of the calls leave a mark: ordinary
  // starts and ends, time-outs included, leave none.
  check_eq(t.marks.size(), std::size_t{2});
  check(t.marks[0].kind == testrun::MarkKind::RunningLong, "a warning first");
  check_eq(t.marks[0].lane, std::size_t{1});
  check_eq(t.marks[0].at, std::int64_t{3'000'000});
  check(t.marks[1].kind == testrun::MarkKind::FailFastStop, "then the stop");
  check_eq(t.marks[1].test, std::string("b\"e<t>a\xff\n"));
}

// Naming records come first, then tests, then marks. Process 4242 names both lanes, while 777,
// which ran only gamma, names just lane 0. Times are in microseconds, so gamma's start is 2600. In
// the hostile name the quote and line break are escaped and the bad byte becomes U+FFFD, while the
// angle brackets stay as they are. The `s` of a mark is its reach: `t` for the lane of the long
// test, `g` for the stop, which concerns the whole run. The last record has no comma after it.
void writes_trace_events() {
  const std::string expected =
      "{\"traceEvents\": [\n"
      "{\"name\": \"process_name\", \"ph\": \"M\", \"pid\": 4242, \"tid\": 0, \"args\": {\"name\": "
      "\"suite\"}},\n"
      "{\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": 4242, \"tid\": 0, \"args\": {\"name\": \"lane "
      "0\"}},\n"
      "{\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": 4242, \"tid\": 1, \"args\": {\"name\": \"lane "
      "1\"}},\n"
      "{\"name\": \"process_name\", \"ph\": \"M\", \"pid\": 777, \"tid\": 0, \"args\": {\"name\": \"suite: "
      "gamma\"}},\n"
      "{\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": 777, \"tid\": 0, \"args\": {\"name\": \"lane "
      "0\"}},\n"
      "{\"name\": \"alpha\", \"cat\": \"test\", \"ph\": \"X\", \"ts\": 0, \"dur\": 2500, \"pid\": 4242, "
      "\"tid\": 0, "
      "\"args\": {\"outcome\": \"passed\", \"kind\": \"unit\", \"output_bytes\": 12}},\n"
      "{\"name\": \"b\\\"e<t>a\xEF\xBF\xBD\\n\", \"cat\": \"test\", \"ph\": \"X\", \"ts\": 1, \"dur\": 5999, "
      "\"pid\": 4242, \"tid\": 1, \"args\": {\"outcome\": \"failed\", \"kind\": \"integration\", "
      "\"output_bytes\": 3}},\n"
      "{\"name\": \"gamma\", \"cat\": \"test\", \"ph\": \"X\", \"ts\": 2600, \"dur\": 2400, \"pid\": 777, "
      "\"tid\": 0, \"args\": {\"outcome\": \"timed out\", \"kind\": \"unit\", \"output_bytes\": 0}},\n"
      "{\"name\": \"skipped\", \"cat\": \"test\", \"ph\": \"X\", \"ts\": 5000.5, \"dur\": 0.1, \"pid\": "
      "4242, "
      "\"tid\": 0, \"args\": {\"outcome\": \"ignored\", \"kind\": \"doc\", \"output_bytes\": 0}},\n"
      "{\"name\": \"running long\", \"cat\": \"run\", \"ph\": \"i\", \"s\": \"t\", \"ts\": 3000, \"pid\": "
      "4242, "
      "\"tid\": 1, \"args\": {\"test\": \"b\\\"e<t>a\xEF\xBF\xBD\\n\"}},\n"
      "{\"name\": \"fail-fast stop\", \"cat\": \"run\", \"ph\": \"i\", \"s\": \"g\", \"ts\": 6000, \"pid\": "
      "4242, "
      "\"tid\": 1, \"args\": {\"test\": \"b\\\"e<t>a\xEF\xBF\xBD\\n\"}}\n"
      "],\n"
      "\"displayTimeUnit\": \"ms\"}\n";
  check_eq(testrun::trace_json(fixed_timeline()), expected);
}

// Tests of another framework's programs: each in the lane of its worker, whatever
// lanes the set would give, its program in the trace's args and the bar's title,
// its worker named after its program; a test whose worker never started is drawn
// in the runner's process with its program alone.
void records_workers_and_their_programs() {
  const auto origin = RunTimeline::Clock::time_point{};
  RunTimeline timeline("testrun", 100, origin);
  const TestDescriptor a = named("math::Sum.Small");
  const TestDescriptor b = named("math::Sum.Large");
  const TestDescriptor c = named("io::Reads");
  // The worker's process id and its lane are passed in. Lane 2 is recorded although no lane is in
  // use yet and the lane set would have given 0.
  timeline.launched_on_worker(0, a, "math", 201, 2, origin + 1us);
  timeline.finished(finished(0, a, testrun::outcome::Ok{}), origin + 3us);
  timeline.launched_on_worker(1, b, "math", 202, 0, origin + 2us);
  // Workers' lanes are not taken from the lane set: math::Sum.Large is on lane 0 at this moment,
  // and this test still gets lane 0.
  timeline.launched(2, named("own"), std::nullopt, origin + 2500ns);  // the lane set's first lane
  timeline.finished(finished(2, named("own"), testrun::outcome::Ok{}), origin + 4us);
  timeline.finished(finished(1, b, testrun::outcome::Failed{}), origin + 5us);
  // No process id, because the worker never started: the test is recorded under the runner's 100
  // but keeps its program and lane. It starts and ends at the same instant, which gives a duration
  // of 0.
  timeline.launched_on_worker(3, c, "io", std::nullopt, 1, origin + 6us);
  timeline.finished(finished(3, c, testrun::outcome::Failed{}), origin + 6us);
  const testrun::Timeline t = timeline.timeline(origin + 7us);
  // Follows the highest lane used, 2, and not the number of lanes the set gave out, which is one.
  check_eq(t.lane_count, std::size_t{3});
  struct Expected {
    const char* name;
    std::int64_t pid;
    std::size_t lane;
    const char* program;
  };
  const Expected expected[] = {
      {"math::Sum.Small", 201, 2, "math"},
      {"math::Sum.Large", 202, 0, "math"},
      {"own", 100, 0, ""},
      {"io::Reads", 100, 1, "io"},
  };
  check_eq(t.tests.size(), std::size(expected));
  for (std::size_t i = 0; i < t.tests.size() && i < std::size(expected); ++i) {
    check_eq(t.tests[i].name, std::string(expected[i].name));
    check_eq(t.tests[i].pid, expected[i].pid);
    check_eq(t.tests[i].lane, expected[i].lane);
    check_eq(t.tests[i].program, std::string(expected[i].program));
  }
  // The runner's process names all three lanes, each worker's process only the lane it ran on.
  // Both math workers get the same process name and are told apart by their ids. The program
  // argument is absent for the runner's own test, not empty.
  check_eq(testrun::trace_json(t), std::string(R"({"traceEvents": [
{"name": "process_name", "ph": "M", "pid": 100, "tid": 0, "args": {"name": "testrun"}},
{"name": "thread_name", "ph": "M", "pid": 100, "tid": 0, "args": {"name": "lane 0"}},
{"name": "thread_name", "ph": "M", "pid": 100, "tid": 1, "args": {"name": "lane 1"}},
{"name": "thread_name", "ph": "M", "pid": 100, "tid": 2, "args": {"name": "lane 2"}},
{"name": "process_name", "ph": "M", "pid": 201, "tid": 0, "args": {"name": "testrun: math"}},
{"name": "thread_name", "ph": "M", "pid": 201, "tid": 2, "args": {"name": "lane 2"}},
{"name": "process_name", "ph": "M", "pid": 202, "tid": 0, "args": {"name": "testrun: math"}},
{"name": "thread_name", "ph": "M", "pid": 202, "tid": 0, "args": {"name": "lane 0"}},
{"name": "math::Sum.Small", "cat": "test", "ph": "X", "ts": 1, "dur": 2, "pid": 201, "tid": 2, "args": {"outcome": "passed", "kind": "unit", "output_bytes": 0, "program": "math"}},
{"name": "math::Sum.Large", "cat": "test", "ph": "X", "ts": 2, "dur": 3, "pid": 202, "tid": 0, "args": {"outcome": "failed", "kind": "unit", "output_bytes": 0, "program": "math"}},
{"name": "own", "cat": "test", "ph": "X", "ts": 2.5, "dur": 1.5, "pid": 100, "tid": 0, "args": {"outcome": "passed", "kind": "unit", "output_bytes": 0}},
{"name": "io::Reads", "cat": "test", "ph": "X", "ts": 6, "dur": 0, "pid": 100, "tid": 1, "args": {"outcome": "failed", "kind": "unit", "output_bytes": 0, "program": "io"}}
],
"displayTimeUnit": "ms"}
)"));
  const std::string picture = testrun::trace_svg(t);
  // The title's third line depends on what is known: program and worker id, the program alone when
  // the worker never started, or no such line for a test of the runner's own. The line breaks are
  // written as character references.
  for (const std::string& title :
       {std::string("<title>math::Sum.Large&#xA;3 µs, failed&#xA;math, worker 202</title>"),
        std::string("<title>own&#xA;1.5 µs, passed</title>"),
        std::string("<title>io::Reads&#xA;0 ns, failed&#xA;io</title>")}) {
    check(picture.find(title) != std::string::npos, "the picture holds " + title);
  }
}

// The 1120 px between x = 64 and 1184 cover the 7 ms. A bar is drawn 1 px short to leave a gap:
// alpha's 2.5 ms are 400 px and its width is 399. The ignored test's 100 ns would be 0.016 px and
// get the least width, 0.5. The long-running mark points at 544, which is 64 + 3 * 160, and the
// stop line stands at 1024. The line break in the hostile name is kept in its tooltip but becomes
// a blank in its label, hence the two blanks before the time.
void writes_the_picture() {
  // 160 px per millisecond from x = 64; lane 0 at y = 84, lane 1 at y = 110.
  const std::string expected =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="164" viewBox="0 0 1200 164" font-family="sans-serif" font-size="11">
<title>suite: 4 tests on 2 lanes in 7 ms</title>
<style>.p{fill:#66bb6a}.f{fill:#ef5350}.i{fill:#bdbdbd}.t{fill:#ffa726}.m{fill:#42a5f5}.l{paint-order:stroke;stroke:#fff;stroke-width:3px;stroke-linejoin:round;pointer-events:none}.g{stroke:#ddd}</style>
<rect width="100%" height="100%" fill="#fff"/>
<text x="64" y="22" font-size="14" font-weight="bold">suite</text>
<text x="1184" y="22" text-anchor="end">4 tests on 2 lanes in 7 ms</text>
<rect class="p" x="64" y="34" width="12" height="12"/><text x="80" y="44">passed 1</text>
<rect class="f" x="147.6" y="34" width="12" height="12"/><text x="163.6" y="44">failed 1</text>
<rect class="i" x="231.2" y="34" width="12" height="12"/><text x="247.2" y="44">ignored 1</text>
<rect class="t" x="321" y="34" width="12" height="12"/><text x="337" y="44">timed out 1</text>
<rect x="64" y="82" width="1120" height="24" fill="#f4f4f4"/><text x="56" y="98" text-anchor="end">lane 0</text>
<rect x="64" y="108" width="1120" height="24" fill="#fafafa"/><text x="56" y="124" text-anchor="end">lane 1</text>
<line class="g" x1="64" y1="76" x2="64" y2="136"/><text x="64" y="72" text-anchor="middle">0</text>
<line class="g" x1="224" y1="76" x2="224" y2="136"/><text x="224" y="72" text-anchor="middle">1 ms</text>
<line class="g" x1="384" y1="76" x2="384" y2="136"/><text x="384" y="72" text-anchor="middle">2 ms</text>
<line class="g" x1="544" y1="76" x2="544" y2="136"/><text x="544" y="72" text-anchor="middle">3 ms</text>
<line class="g" x1="704" y1="76" x2="704" y2="136"/><text x="704" y="72" text-anchor="middle">4 ms</text>
<line class="g" x1="864" y1="76" x2="864" y2="136"/><text x="864" y="72" text-anchor="middle">5 ms</text>
<line class="g" x1="1024" y1="76" x2="1024" y2="136"/><text x="1024" y="72" text-anchor="middle">6 ms</text>
<line class="g" x1="1184" y1="76" x2="1184" y2="136"/><text x="1184" y="72" text-anchor="middle">7 ms</text>
<rect class="p" x="64" y="84" width="399" height="20"><title>alpha&#xA;2.5 ms, passed</title></rect>
<rect class="f" x="64.16" y="110" width="958.84" height="20"><title>b&quot;e&lt;t&gt;a�&#xA;&#xA;5.999 ms, failed</title></rect>
<rect class="t" x="480" y="84" width="383" height="20"><title>gamma&#xA;2.4 ms, timed out</title></rect>
<rect class="i" x="864.08" y="84" width="0.5" height="20"><title>skipped&#xA;100 ns, ignored</title></rect>
<text class="l" x="67.16" y="124">b&quot;e&lt;t&gt;a�  (5.999 ms)</text>
<text class="l" x="67" y="98">alpha (2.5 ms)</text>
<text class="l" x="483" y="98">gamma (2.4 ms)</text>
<path d="M540 108h8l-4 6z" fill="#333"><title>b&quot;e&lt;t&gt;a�&#xA; running long</title></path>
<line x1="1024" y1="80" x2="1024" y2="136" stroke="#b71c1c" stroke-width="2" stroke-dasharray="4 3"><title>fail-fast stop after b&quot;e&lt;t&gt;a�&#xA;</title></line>
</svg>
)svg";
  // The whole text is compared, so a change to a colour, a margin or the order of drawing has to
  // be made in the expected picture too.
  check_eq(testrun::trace_svg(fixed_timeline()), expected);
}

// The name labels of a picture, one per line, in byte order.
std::vector<std::string> labels_of(const std::string& svg) {
  std::vector<std::string> labels;
  const std::string start = "<text class=\"l\"";
  // Searching on from at + 1 moves past the label just found; from at it would find the same one
  // for ever.
  for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
    // Depends on the writer putting each label on a line of its own; the line break is left out.
    labels.push_back(svg.substr(at, svg.find('\n', at) - at));
  }
  // Frees the comparison from the order of drawing. Byte order is not the order of lanes: y="124"
  // sorts before y="98".
  std::sort(labels.begin(), labels.end());
  return labels;
}

// A name longer than its bar is drawn beside the bar only where no other bar is;
// where every place crosses one it is left out, and the bar's tooltip holds it.
void keeps_labels_off_other_bars() {
  const auto origin = RunTimeline::Clock::time_point(100s);
  const TestDescriptor crowded = named("a_name_much_longer_than_its_bar<&>");
  const TestDescriptor alone = named("another_name_longer_than_its_bar");
  const TestDescriptor thin = named("thin");
  const TestDescriptor wide = named("wide");
  RunTimeline timeline("suite", 1, origin);
  timeline.launched(0, crowded, std::nullopt, origin);
  // Starts together with the crowded test and so gets lane 1. Both bars run from x = 64 to 176 and
  // are too narrow for their names; what differs is the room to their right.
  timeline.launched(1, alone, std::nullopt, origin);
  timeline.finished(finished(0, crowded, testrun::outcome::Ok{}), origin + 1ms);
  timeline.finished(finished(1, alone, testrun::outcome::Ok{}), origin + 1ms);
  // Too thin for a name of its own, right after the crowded one's bar on lane 0.
  timeline.launched(2, thin, std::nullopt, origin + 1050us);
  // This bar begins at 64 + 1.05 * 112 = 181.6, just where the crowded test's label would run if
  // it began at 180, as the one on lane 1 does. To the left there is no room either, as the
  // crowded bar begins at the picture's first instant.
  timeline.finished(finished(2, thin, testrun::outcome::Ok{}), origin + 1060us);
  timeline.launched(3, wide, std::nullopt, origin + 5ms);
  // One descriptor launched under two ids fills both lanes from x = 624. On lane 1 that leaves the
  // space between 176 and 624 free, enough for the long name.
  timeline.launched(4, wide, std::nullopt, origin + 5ms);
  timeline.finished(finished(3, wide, testrun::outcome::Ok{}), origin + 10ms);
  timeline.finished(finished(4, wide, testrun::outcome::Ok{}), origin + 10ms);
  const std::string svg = testrun::trace_svg(timeline.timeline(origin + 10ms));
  // 112 px per millisecond from x = 64; lane 0 at y = 84, lane 1 at y = 110.
  const std::vector<std::string> expected = {
      R"(<text class="l" x="180" y="124">another_name_longer_than_its_bar (1 ms)</text>)",
      R"(<text class="l" x="627" y="124">wide (5 ms)</text>)",
      R"(<text class="l" x="627" y="98">wide (5 ms)</text>)",
  };
  // Three labels for five tests: the crowded and the thin one have none. The wide bars hold theirs
  // inside, 3 px from their left edge at 624.
  check_eq(labels_of(svg), expected);
  // Leaving out a label must not lose the name: it is still found in full, with its special
  // characters escaped, in the bar's tooltip.
  check(svg.find("<title>a_name_much_longer_than_its_bar&lt;&amp;&gt;&#xA;1 ms, passed</title>") !=
            std::string::npos,
        "the tooltip holds the name left out");
}

void writes_a_picture_of_an_empty_run() {
  // Start and end are the same instant, so the length is 0 and there are no lanes. A scale worked
  // out as width over length has nothing to divide by here, and the picture must still be
  // complete.
  testrun::RunTimeline timeline("empty", 1, RunTimeline::Clock::time_point(1s));
  const std::string svg = testrun::trace_svg(timeline.timeline(RunTimeline::Clock::time_point(1s)));
  check(svg.find("0 tests on 0 lanes in 0 ns") != std::string::npos, "summary of an empty run");
  // The closing tag and its line break are seven characters; finding them at the very end shows
  // the picture was written to its end.
  check_eq(svg.substr(svg.size() - 7), std::string("</svg>\n"));
}

// The run loop feeds the timeline: one event per test, lanes within the thread count.
void the_run_loop_feeds_the_timeline() {
  // The sleeps make tests overlap when there are several threads, and d fails so that a failing
  // test is seen to be recorded like the others.
  static const TestDescriptor registry[] = {
      testrun::test_case("a", [] { std::this_thread::sleep_for(2ms); }),
      testrun::test_case("b", [] {}),
      testrun::test_case("c", [] { std::this_thread::sleep_for(1ms); }),
      testrun::test_case("d", [] { testrun::fail("d fails"); }),
      testrun::test_case("e", [] {}),
  };
  for (const std::size_t threads : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    testrun::RunnerOptions options;
    NullReport report;
    testrun::RunSettings settings;
    settings.thread_count = threads;
    // A new listener for each thread count, so that the records of one run don't add to those of
    // the next.
    testrun::TimelineListener timeline("loop", 1, RunTimeline::Clock::now());
    testrun::RunListeners listeners;
    listeners.add(report);
    // The record is read from this same object after the run, so it has to live as long as the
    // listeners do.
    listeners.add(timeline);
    (void)testrun::run_tests(options, registry, listeners, settings);
    const testrun::Timeline t = timeline.record();
    check_eq(t.tests.size(), std::size(registry));
    // A range and not an exact number: with tests this short, one thread may be done before
    // another starts, so fewer lanes than threads is a correct result.
    check(t.lane_count >= 1 && t.lane_count <= threads, "lanes within the thread count");
    std::vector<std::string> names;
    for (const testrun::TimelineTest& test : t.tests) names.push_back(test.name);
    // With more than one thread the order of the tests varies between runs, so the names are
    // sorted before they are compared.
    std::sort(names.begin(), names.end());
    check_eq(names, std::vector<std::string>{"a", "b", "c", "d", "e"});
    for (const testrun::TimelineTest& x : t.tests) {
      for (const testrun::TimelineTest& y : t.tests) {
        // Tests on different lanes may overlap freely, and a test compared with itself would
        // always seem to.
        if (&x == &y || x.lane != y.lane) continue;
        // One of the two must end by the time the other starts. Equal times are allowed, as a lane
        // may be taken again at the very moment it becomes free.
        check(x.start + x.duration <= y.start || y.start + y.duration <= x.start, "no overlap in a lane");
      }
    }
  }
}

// A second array named registry, apart from the one inside the run loop test: that one is run by
// the test, this one by main.
const TestDescriptor registry[] = {
    testrun::test_case("formats_times", formats_times),
    testrun::test_case("keeps_labels_off_other_bars", keeps_labels_off_other_bars),
    testrun::test_case("lanes_take_the_lowest_free_number", lanes_take_the_lowest_free_number),
    testrun::test_case("lanes_free_after_a_test_start_are_not_taken",
                       lanes_free_after_a_test_start_are_not_taken),
    testrun::test_case("names_outcomes_and_kinds", names_outcomes_and_kinds),
    testrun::test_case("reads_the_trace_setting", reads_the_trace_setting),
    testrun::test_case("records_lanes_times_and_marks", records_lanes_times_and_marks),
    testrun::test_case("records_workers_and_their_programs", records_workers_and_their_programs),
    testrun::test_case("the_run_loop_feeds_the_timeline", the_run_loop_feeds_the_timeline),
    testrun::test_case("writes_a_picture_of_an_empty_run", writes_a_picture_of_an_empty_run),
    testrun::test_case("writes_the_picture", writes_the_picture),
    testrun::test_case("writes_trace_events", writes_trace_events),
};

}  // namespace

// main returns no status of its own, so a failing exit status has to come from within
// run_registry.
int main() { testrun::run_registry(registry); }
