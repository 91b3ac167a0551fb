// Tests of the one list of listeners that a listing or a run tells of every event:
// the order in which listeners hear events, the first output error that stops an
// event, how the run's success and the files' errors are gathered, and the order of
// events that a run loop tells it.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/reports/run_listeners.h"
#include "testrun/run/entry.h"
#include "testrun/run/run_loop.h"
#include "tests/unit/support/report_fixtures.h"

namespace {

using testrun::check;
using testrun::check_eq;
using testrun::IoResult;
using Clock = testrun::RunListener::Clock;

// Writes "<name> <event>" into a journal shared with other fakes for each event it
// hears; the event named `fails_at` answers an output error naming the fake.
class FakeListener final : public testrun::RunListener {
 public:
  // The journal is held by reference and must outlive the fake. Without `fails_at` no event fails.
  FakeListener(std::string name, std::vector<std::string>& journal, std::string fails_at = {})
      : name_(std::move(name)), journal_(journal), fails_at_(std::move(fails_at)) {}

  bool succeeds = true;                   // what run_finished answers for a run without failures
  std::optional<std::string> file_error;  // what run_ended answers
  bool reads_outputs = false;             // what reads_summary_outputs answers

  IoResult listing_started() override { return heard("listing_started"); }
  IoResult test_listed(const testrun::TestDescriptor& d, std::string_view kind) override {
    return heard("test_listed " + std::string(d.name) + " " + std::string(kind));
  }
  IoResult listing_finished(const testrun::ListingCounts&) override { return heard("listing_finished"); }
  // Only the number of tests goes into the journal; the second argument is dropped, so no
  // expectation here can depend on it.
  IoResult run_started(std::uint64_t count, std::optional<std::uint64_t>) override {
    return heard("run_started " + std::to_string(count));
  }
  IoResult test_started(const testrun::TestDescriptor& d) override {
    return heard("test_started " + std::string(d.name));
  }
  // This event has no answer to give, so the result of heard() is thrown away. The journal line is
  // written all the same, which is how the tests see that the event arrived.
  void test_launched(std::size_t id, const testrun::TestDescriptor& d, std::optional<std::int64_t>,
                     Clock::time_point) override {
    (void)heard("test_launched " + std::to_string(id) + " " + std::string(d.name));
  }
  IoResult test_running_long(const testrun::TestDescriptor& d) override {
    return heard("test_running_long " + std::string(d.name));
  }
  void test_marked_running_long(std::size_t id, Clock::time_point) override {
    (void)heard("test_marked_running_long " + std::to_string(id));
  }
  IoResult test_ended(const testrun::FinishedTest& f, Clock::time_point) override {
    return heard("test_ended " + std::string(f.descriptor.name));
  }
  IoResult test_finished(const testrun::FinishedTest& f, const testrun::RunSummary&) override {
    return heard("test_finished " + std::string(f.descriptor.name));
  }
  void run_stopped_early(Clock::time_point) override { (void)heard("run_stopped_early"); }
  testrun::IoValue<bool> run_finished(const testrun::RunSummary& summary) override {
    // An output error goes before the verdict: a fake told to fail here answers the error,
    // whatever `succeeds` and the summary say.
    if (IoResult r = heard("run_finished"); !r.ok()) return r.error();
    // A failed test outweighs the flag: with `succeeds` true and one failure in the summary the
    // answer is still false.
    return succeeds && summary.failed == 0;
  }
  // Journals the event before it looks at `file_error`, so a listener whose file fails still
  // counts as having heard it.
  std::optional<testrun::SettingFileError> run_ended() override {
    (void)heard("run_ended");
    if (file_error) return testrun::SettingFileError{*file_error};
    return std::nullopt;
  }
  bool reads_summary_outputs() const override { return reads_outputs; }

 private:
  IoResult heard(const std::string& event) {
    journal_.push_back(name_ + " " + event);
    // Compares only the start of the event, since the journal text goes on with arguments:
    // "test_listed" must match "test_listed t test". The empty string starts every text, so
    // without the second condition a fake with no `fails_at` would fail each event. The line is
    // journaled before this check, so a failing fake still shows that it heard the event.
    if (event.rfind(fails_at_, 0) == 0 && !fails_at_.empty()) return testrun::IoError{name_ + " failed"};
    return {};
  }

  std::string name_;
  std::vector<std::string>& journal_;
  std::string fails_at_;
};

std::string answer_text(const IoResult& result) { return result.ok() ? "ok" : result.error().description; }

// Keeps three outcomes apart: an error gives its description, such as "second failed", while a
// plain "failed" means that the run was reported without an output error but did not succeed.
std::string answer_text(const testrun::IoValue<bool>& result) {
  if (const auto* error = std::get_if<testrun::IoError>(&result)) return error->description;
  return std::get<bool>(result) ? "succeeded" : "failed";
}

// Tells `listeners` every event once, and answers what each writing event answered.
std::vector<std::string> tell_every_event(testrun::RunListener& listeners) {
  const testrun::TestDescriptor t = testsupport::named("t");
  const testrun::FinishedTest finished = testsupport::finished(t, testrun::outcome::Ok{});
  // A fresh summary counts no failures, so a fake left at its defaults answers success at the end
  // of the run.
  const testrun::RunSummary summary;
  const Clock::time_point at = Clock::now();
  std::vector<std::string> answers;
  answers.push_back(answer_text(listeners.listing_started()));
  answers.push_back(answer_text(listeners.test_listed(t, "test")));
  answers.push_back(answer_text(listeners.listing_finished(testrun::ListingCounts{})));
  answers.push_back(answer_text(listeners.run_started(1, std::nullopt)));
  answers.push_back(answer_text(listeners.test_started(t)));
  listeners.test_launched(0, t, std::nullopt, at);
  answers.push_back(answer_text(listeners.test_running_long(t)));
  listeners.test_marked_running_long(0, at);
  answers.push_back(answer_text(listeners.test_ended(finished, at)));
  answers.push_back(answer_text(listeners.test_finished(finished, summary)));
  listeners.run_stopped_early(at);
  answers.push_back(answer_text(listeners.run_finished(summary)));
  return answers;
}

// What one fake journals for tell_every_event, without its name. The arguments are those passed
// there: the test "t", the id 0 and a count of 1, so a change there needs one here too.
const std::vector<std::string> every_event = {
    "listing_started", "test_listed t test", "listing_finished",    "run_started 1",
    "test_started t",  "test_launched 0 t",  "test_running_long t", "test_marked_running_long 0",
    "test_ended t",    "test_finished t",    "run_stopped_early",   "run_finished",
};

void every_listener_hears_every_event_in_the_order_added() {
  std::vector<std::string> journal;
  FakeListener first("first", journal);
  FakeListener second("second", journal);
  testrun::RunListeners listeners;
  listeners.add(first);
  // The list owns this listener, while the other two stay with the caller. It is added between
  // them to show that the order of adding alone decides, not who owns a listener.
  listeners.add(std::make_unique<FakeListener>("kept", journal));
  listeners.add(second);
  const std::vector<std::string> answers = tell_every_event(listeners);
  // Leaves out the last answer, which is that of run_finished: it says "succeeded" and not "ok".
  for (std::size_t i = 0; i < answers.size() - 1; ++i) check_eq(answers[i], std::string("ok"));
  check_eq(answers.back(), std::string("succeeded"));
  std::vector<std::string> expected;
  for (const std::string& event : every_event) {
    // The name runs in the inner loop because an event reaches all three listeners before the next
    // event is told.
    for (const char* name : {"first", "kept", "second"}) expected.push_back(std::string(name) + " " + event);
  }
  check_eq(journal, expected);
}

// For every event that writes: the first listener whose write fails answers for the
// event, and the listeners after it do not hear it. Other events go on to every listener.
void the_first_output_error_stops_the_event() {
  const char* writing_events[] = {"listing_started", "test_listed",   "listing_finished",
                                  "run_started",     "test_started",  "test_running_long",
                                  "test_ended",      "test_finished", "run_finished"};
  for (const char* failing : writing_events) {
    std::vector<std::string> journal;
    FakeListener first("first", journal);
    FakeListener second("second", journal, failing);
    // Set to fail at the same event as `second`, so that if the event wrongly reached it, or its
    // error replaced the earlier one, the journal or the answers would show it.
    FakeListener third("third", journal, failing);
    testrun::RunListeners listeners;
    listeners.add(first);
    listeners.add(second);
    listeners.add(third);
    const std::vector<std::string> answers = tell_every_event(listeners);
    std::vector<std::string> expected;
    for (const std::string& event : every_event) {
      expected.push_back("first " + event);
      expected.push_back("second " + event);
      // Each failing name is the start of exactly one event, so one line of the 36 is missing and
      // the journal holds 35. The three events without an answer are never in that list and reach
      // `third` every time.
      if (event.rfind(failing, 0) != 0) expected.push_back("third " + event);
    }
    check_eq(journal, expected);
    std::size_t errors = 0;
    for (const std::string& answer : answers) {
      if (answer == "second failed") ++errors;
      check(answer != "third failed", "a later listener's error never answers");
    }
    // Exactly one error also shows that a failure does not linger: `second` is told the events
    // that follow and answers them normally.
    check_eq(errors, std::size_t{1});
  }
}

void a_run_succeeds_when_every_listener_answers_success() {
  struct Case {
    bool first;
    bool second;
    std::string answer;
  };
  // The answer is true only if both are. A false verdict is not an output error, so it does not
  // keep the event from the next listener as an error would.
  const Case cases[] = {
      {true, true, "succeeded"},
      {true, false, "failed"},
      {false, true, "failed"},
      {false, false, "failed"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> journal;
    FakeListener first("first", journal);
    FakeListener second("second", journal);
    first.succeeds = c.first;
    second.succeeds = c.second;
    testrun::RunListeners listeners;
    listeners.add(first);
    listeners.add(second);
    check_eq(answer_text(listeners.run_finished(testrun::RunSummary{})), c.answer);
    // Every listener hears the end of the run, whatever an earlier one answered.
    check_eq(journal, std::vector<std::string>{"first run_finished", "second run_finished"});
  }
}

void run_ended_stops_at_the_first_file_that_cannot_be_written() {
  std::vector<std::string> journal;
  FakeListener first("first", journal);
  FakeListener second("second", journal);
  FakeListener third("third", journal);
  second.file_error = "second's file";
  // A second error behind the first, to show that the earliest one is answered and not the latest.
  // Since `third` is never told, it leaves no line in the journal.
  third.file_error = "third's file";
  testrun::RunListeners listeners;
  listeners.add(first);
  listeners.add(second);
  listeners.add(third);
  const std::optional<testrun::SettingFileError> error = listeners.run_ended();
  check(error.has_value(), "an error");
  check_eq(error->message, std::string("second's file"));
  check_eq(journal, std::vector<std::string>{"first run_ended", "second run_ended"});

  // Reuses `first`, which the earlier list only borrowed. This adds another line to the journal,
  // which is why the journal was compared before.
  testrun::RunListeners none_fails;
  none_fails.add(first);
  check(!none_fails.run_ended().has_value(), "no error when every file is written");
}

void summary_outputs_are_kept_when_any_listener_reads_them() {
  struct Case {
    std::vector<bool> reads;
    bool kept;
  };
  // One listener that reads them is enough, wherever it stands in the list, and an empty list
  // keeps nothing.
  const Case cases[] = {
      {{}, false}, {{false}, false}, {{true}, true}, {{false, false}, false}, {{false, true}, true},
  };
  for (const Case& c : cases) {
    // Declared before the list, so it is destroyed after it: the fakes that the list owns hold a
    // reference to this journal.
    std::vector<std::string> journal;
    testrun::RunListeners listeners;
    for (const bool reads : c.reads) {
      auto fake = std::make_unique<FakeListener>("fake", journal);
      // Must be set before the fake is handed over, since the pointer is null after the move.
      fake->reads_outputs = reads;
      listeners.add(std::move(fake));
    }
    check_eq(listeners.reads_summary_outputs(), c.kept);
  }
}

// A run of one test on one thread tells its records before its reports: test_ended
// comes before test_finished, test_launched after test_started.
void a_run_tells_each_test_in_order() {
  // The second test fails on purpose, which gives the run both a failure to count and a reason to
  // stop early.
  static const testrun::TestDescriptor registry[] = {
      testrun::test_case("a", [] {}),
      testrun::test_case("b", [] { testrun::fail("b fails"); }),
  };
  std::vector<std::string> journal;
  FakeListener fake("fake", journal);
  testrun::RunListeners listeners;
  listeners.add(fake);
  testrun::RunnerOptions options;
  options.no_capture = false;
  // The failing test is the last one, so no test is left to skip, yet the stop is still told, just
  // before run_finished.
  options.fail_fast = true;
  testrun::RunSettings settings;
  // With one thread a test ends before the next starts, so the whole journal can be compared line
  // by line.
  settings.thread_count = 1;
  // The "failed" is the fake's own verdict on a summary with one failure. An output error would
  // show up as "fake failed" instead.
  check_eq(answer_text(testrun::run_tests(options, registry, listeners, settings)), std::string("failed"));
  // The launch ids count up from 0 in the order of the run. Nothing follows run_finished:
  // run_tests does not tell run_ended, so that call is left to its caller.
  check_eq(journal, std::vector<std::string>{
                        "fake run_started 2",
                        "fake test_started a",
                        "fake test_launched 0 a",
                        "fake test_ended a",
                        "fake test_finished a",
                        "fake test_started b",
                        "fake test_launched 1 b",
                        "fake test_ended b",
                        "fake test_finished b",
                        "fake run_stopped_early",
                        "fake run_finished",
                    });
}

// The rows are sorted by name and do not follow the order of the functions above. A new test needs
// a row here to be run at all.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("a_run_succeeds_when_every_listener_answers_success",
                       a_run_succeeds_when_every_listener_answers_success),
    testrun::test_case("a_run_tells_each_test_in_order", a_run_tells_each_test_in_order),
    testrun::test_case("every_listener_hears_every_event_in_the_order_added",
                       every_listener_hears_every_event_in_the_order_added),
    testrun::test_case("run_ended_stops_at_the_first_file_that_cannot_be_written",
                       run_ended_stops_at_the_first_file_that_cannot_be_written),
    testrun::test_case("summary_outputs_are_kept_when_any_listener_reads_them",
                       summary_outputs_are_kept_when_any_listener_reads_them),
    testrun::test_case("the_first_output_error_stops_the_event", the_first_output_error_stops_the_event),
};

}  // namespace

// Runs the array at namespace scope. The `registry` inside a_run_tells_each_test_in_order is local
// to that test, so its failing "b" is counted by the inner run and not by this one.
int main() { testrun::run_registry(registry); }
