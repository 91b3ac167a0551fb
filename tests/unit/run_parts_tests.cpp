// Tests of the run loop's parts that are clearer as units: the hash behind the
// shuffle, the shuffle's properties, selection, the judging of one test and the
// tries of a test that runs again after failing.
#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/core/siphash.h"
#include "testrun/execution/run_test.h"
#include "testrun/execution/test_owned_thread.h"
#include "testrun/run/entry.h"
#include "testrun/run/selection.h"
#include "testrun/run/shuffle.h"
#include "testrun/run/test_tries.h"

namespace {

using namespace std::chrono_literals;
using testrun::check;
using testrun::check_eq;

// Published SipHash-2-4 vectors (key 00..0f, message 00..len-1): they pin the rounds,
// the message padding and the length byte that SipHash-1-3 shares.
void siphash_matches_published_vectors() {
  // The key bytes 00 to 0f are read as two little-endian words, so byte 00 is the lowest byte of
  // k0 and byte 0f the highest of k1.
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string message;
  // Fifteen bytes make one full 8-byte word and a tail of 7, the longest tail that still shares
  // its word with the length byte. Appending char by char keeps the leading zero byte, which a C
  // string literal would end at.
  for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
  check_eq(testrun::siphash("", k0, k1, 2, 4), std::uint64_t{0x726fdb47dd0e0e31ULL});
  check_eq(testrun::siphash(message, k0, k1, 2, 4), std::uint64_t{0xa129ca6149be45e5ULL});
  // This asks only that the two results differ; no value of the shorter variant is pinned here.
  check(testrun::siphash13("abc") != testrun::siphash("abc", 0, 0, 2, 4), "rounds change the hash");
}

// The views point into the strings of `names`, so the vector must outlive them, and a string that
// is changed needs new views.
std::vector<std::string_view> names_of(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

void shuffle_is_a_seeded_permutation() {
  constexpr int name_count = 40;
  std::vector<std::string> names;
  names.reserve(name_count);
  for (int i = 0; i < name_count; ++i) names.push_back("test_" + std::to_string(i));
  const auto views = names_of(names);
  // The order is a list of indices into the names, kept as the reference for every later
  // comparison in this test.
  const auto first = testrun::shuffled_order(views, 42);
  check_eq(testrun::shuffled_order(views, 42), first);
  // A copy is sorted so that `first` keeps its order for the checks below. If the sorted copy
  // equals 0 to 39, no index is missing or doubled: a repeated index would have to displace
  // another one.
  std::vector<std::size_t> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::size_t> identity(names.size());
  for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = i;
  check_eq(sorted, identity);
  check(testrun::shuffled_order(views, 43) != first, "another seed gives another order");
  check(first != identity, "the order changes");
  // The append may move the characters of "test_7", so the old `views` are not used from here on
  // and the next call builds new ones.
  names[7] += "x";  // a renamed test changes the names hash and so the order
  check(testrun::shuffled_order(names_of(names), 42) != first, "another name gives another order");
  // No names give an empty order, whatever the seed's effect on longer lists.
  check_eq(testrun::shuffled_order({}, 1), std::vector<std::size_t>{});
}

// Sets only the name and the ignore flag. Everything else keeps the descriptor's defaults, so a
// caller that needs a location, a kind or an expected failure fills it in afterwards.
testrun::TestDescriptor named(std::string_view name, bool ignore = false) {
  testrun::TestDescriptor d;
  d.name = name;
  d.ignore = ignore;
  return d;
}

// Turns a selection into plain strings so that one comparison covers which tests were chosen,
// their order and their ignore flag. A test still marked as ignored gets "(i)": beta reads
// "beta(i)" under Skip and "beta" under Include.
std::vector<std::string> selected_names(const std::vector<testrun::TestDescriptor>& registry,
                                        const testrun::RunnerOptions& options) {
  std::vector<std::string> names;
  for (const auto& d : testrun::select_tests(registry, options)) {
    names.push_back(std::string(d.name) + (d.ignore ? "(i)" : ""));
  }
  return names;
}

void selection_applies_filters_skips_and_ignore_modes() {
  // "alpha" is a prefix of "alphabet", which lets the cases tell substring matching from exact
  // matching. Beta is the one ignored test.
  std::vector<testrun::TestDescriptor> registry = {named("alpha"), named("alphabet"), named("beta", true),
                                                   named("gamma")};
  // Index 3 is gamma, the only test that expects a failure and so the one that
  // exclude_expected_failure removes.
  registry[3].expected_failure = testrun::ExpectAnyFailure{};
  struct Case {
    // An empty list selects everything, and a test needs to match just one of several filters.
    // Matching is case-sensitive: "ALPHA" finds nothing.
    std::vector<std::string> filters;
    // A skip beats a filter: with "alpha" in both lists nothing is left.
    std::vector<std::string> skip;
    // Applies to filters and skips alike. The exact filter "alph" selects nothing, and the exact
    // skip "alpha" leaves "alphabet" in place.
    bool exact;
    // Skip leaves ignored tests in the selection with their flag set, so they can still be
    // reported. Include and Only clear the flag, and Only drops the tests that were not ignored.
    testrun::IgnoredTests ignored;
    bool exclude_expected_failure;
    std::vector<std::string> expected;
  };
  using I = testrun::IgnoredTests;
  // Results follow the registry and not the filters: asking for "gamma" and then "alpha" gives
  // alpha, alphabet, gamma.
  const Case cases[] = {
      {{}, {}, false, I::Skip, false, {"alpha", "alphabet", "beta(i)", "gamma"}},
      {{"alpha"}, {}, false, I::Skip, false, {"alpha", "alphabet"}},
      {{"alpha"}, {}, true, I::Skip, false, {"alpha"}},
      {{"alph"}, {}, true, I::Skip, false, {}},
      {{"gamma", "alpha"}, {}, false, I::Skip, false, {"alpha", "alphabet", "gamma"}},
      {{"alpha"}, {"alpha"}, false, I::Skip, false, {}},
      {{}, {"alpha"}, true, I::Skip, false, {"alphabet", "beta(i)", "gamma"}},
      {{}, {}, false, I::Include, false, {"alpha", "alphabet", "beta", "gamma"}},
      {{}, {}, false, I::Only, false, {"beta"}},
      {{}, {}, false, I::Skip, true, {"alpha", "alphabet", "beta(i)"}},
      {{"ALPHA"}, {}, false, I::Skip, false, {}},
  };
  for (const Case& c : cases) {
    // Options are built anew for each case, so no setting carries over from the case before.
    testrun::RunnerOptions options;
    options.filters = c.filters;
    options.skip = c.skip;
    options.exact = c.exact;
    options.ignored_tests = c.ignored;
    options.exclude_expected_failure = c.exclude_expected_failure;
    check_eq(selected_names(registry, options), c.expected);
  }
}

// Flattens the outcome variant to text, so that a mismatch can be compared and printed as strings.
// Only FailedWithMessage carries its message along; an alternative not listed becomes "other",
// which no expected text in these tests equals.
std::string outcome_text(const testrun::TestOutcome& outcome) {
  if (std::holds_alternative<testrun::outcome::Ok>(outcome)) return "Ok";
  if (std::holds_alternative<testrun::outcome::Failed>(outcome)) return "Failed";
  if (std::holds_alternative<testrun::outcome::TimeLimitExceeded>(outcome)) return "TimeLimitExceeded";
  if (const auto* m = std::get_if<testrun::outcome::FailedWithMessage>(&outcome)) {
    return "FailedWithMessage: " + m->message;
  }
  return "other";
}

void judging_follows_expected_failure_and_time_limits() {
  testrun::TestDescriptor plain = named("t");
  // The location has to be set before the copies below are made, since they take it over. It shows
  // up in messages as path:line:column, here "tests/x.cpp:3:5".
  plain.source_path = "tests/x.cpp";
  plain.start_line = 3;
  plain.start_col = 5;
  plain.test_kind = testrun::TestKind::Unit;
  testrun::TestDescriptor any = plain;
  any.expected_failure = testrun::ExpectAnyFailure{};
  testrun::TestDescriptor needle = plain;
  needle.expected_failure = testrun::ExpectFailureContaining{"needle"};
  // Copied from `any`, so it expects a failure too. With the path emptied, the message must drop
  // the whole " at ..." part and not print a bare ":3:5".
  testrun::TestDescriptor no_path = any;
  no_path.source_path = "";

  // The quotes inside the text show that the message escapes what it quotes: they come out as \"
  // in the expected string.
  const testrun::CaughtFailure with_text{std::string("hay \"stack\""), "std::string"};
  const testrun::CaughtFailure with_needle{std::string("a needle here"), "std::string"};
  // A thrown value without readable text. A substring cannot be looked for in it, so the judgement
  // names the type instead.
  const testrun::CaughtFailure without_text{std::nullopt, "int"};
  testrun::TimeOptions ensure;
  ensure.ensure_time = true;
  // ensure_time keeps its default here, and the 5000 ms case must still be "Ok": times are then
  // measured without failing the test.
  testrun::TimeOptions report_only;
  using F = std::optional<testrun::CaughtFailure>;
  using T = std::optional<std::chrono::nanoseconds>;
  using O = std::optional<testrun::TimeOptions>;

  struct Case {
    const testrun::TestDescriptor* d;
    // Empty means that the body ended without a failure, which is a pass for `plain` but a failure
    // for the descriptors that expect one.
    F failure;
    T time;
    O options;
    std::string expected;
  };
  // The time limit is applied only to a test that would otherwise pass. At 5000 ms with limits
  // enforced, a caught failure stays "Failed" and a missing expected failure keeps its own
  // message; neither turns into "TimeLimitExceeded".
  const Case cases[] = {
      {&plain, std::nullopt, std::nullopt, std::nullopt, "Ok"},
      {&plain, with_text, std::nullopt, std::nullopt, "Failed"},
      {&any, with_text, std::nullopt, std::nullopt, "Ok"},
      {&any, std::nullopt, std::nullopt, std::nullopt,
       "FailedWithMessage: test did not panic as expected at tests/x.cpp:3:5"},
      {&no_path, std::nullopt, std::nullopt, std::nullopt,
       "FailedWithMessage: test did not panic as expected"},
      {&needle, with_needle, std::nullopt, std::nullopt, "Ok"},
      {&needle, with_text, std::nullopt, std::nullopt,
       "FailedWithMessage: panic did not contain expected string\n      panic message: \"hay "
       "\\\"stack\\\"\"\n"
       " expected substring: \"needle\""},
      {&needle, without_text, std::nullopt, std::nullopt,
       "FailedWithMessage: expected panic with string value,\n found non-string value: `int`\n"
       "     expected substring: \"needle\""},
      // Unit thresholds are 50 ms and 100 ms; reaching the critical time fails.
      {&plain, std::nullopt, 100ms, ensure, "TimeLimitExceeded"},
      {&plain, std::nullopt, 99ms, ensure, "Ok"},
      {&plain, std::nullopt, 5000ms, report_only, "Ok"},
      {&plain, with_text, 5000ms, ensure, "Failed"},
      {&any, std::nullopt, 5000ms, ensure,
       "FailedWithMessage: test did not panic as expected at tests/x.cpp:3:5"},
  };
  for (const Case& c : cases) {
    check_eq(outcome_text(testrun::judge_test(*c.d, c.failure, c.time, c.options)), c.expected);
  }
}

// What the runner catches from a test body: failed expectations fail the test with
// their messages in order, followed by the failure that ended it, if any; the
// report of an escaping exception names its type while the failure keeps its text.
void caught_failures_gather_failed_expectations() {
  struct Case {
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*body)();
    // Empty both for a pass and for an exception without text; type_name tells the two apart.
    std::optional<std::string> text;
    std::string type_name;
  };
  const Case cases[] = {
      {[] {
         // A failed expectation lets the body go on, so the second one is reached and both
         // messages are gathered.
         testrun::expect_eq(1, 2);
         testrun::expect_lt(3, 1);
       },
       "assertion `left == right` failed\n  left: 1\n right: 2\n"
       "assertion `left < right` failed\n  left: 3\n right: 1",
       "testrun::TestFailure"},
      {[] {
         testrun::expect_eq(1, 2);
         // Unlike the expectation before it, this check ends the body. Its message comes last, and
         // both count as one failure.
         testrun::check_ne(4, 4);
       },
       "assertion `left == right` failed\n  left: 1\n right: 2\n"
       "assertion `left != right` failed\n  left: 4\n right: 4",
       "testrun::TestFailure"},
      {[] {
         // Joining before the next expectation fixes the order of the messages. It also shows that
         // a failure on a thread started this way is counted for the test that started it.
         testrun::thread([] { testrun::expect_gt(1, 2); }).join();
         TESTRUN_EXPECT(5 == 6);
       },
       "assertion `left > right` failed\n  left: 1\n right: 2\nassertion `5 == 6` failed\n  left: 5\n right: "
       "6",
       "testrun::TestFailure"},
      {[] {
         testrun::expect_eq(1, 2);
         // Because an expectation failed earlier, there is a text, and the exception adds a line
         // naming its type. The same throw with nothing recorded before it, two cases below,
         // leaves the text empty.
         throw 7;
       },
       "assertion `left == right` failed\n  left: 1\n right: 2\nuncaught exception of type `int`", "int"},
      {[] { throw std::out_of_range("index 7"); }, "index 7", "std::out_of_range"},
      {[] { throw 7; }, std::nullopt, "int"},
      {[] {
         // Expectations that hold record nothing, so no failure is returned at all.
         testrun::expect_eq(2, 2);
         TESTRUN_EXPECT(1 < 2);
       },
       std::nullopt, "<passed>"},
  };
  for (const Case& c : cases) {
    const testrun::TestDescriptor d = testrun::test_case("t", c.body);
    const std::optional<testrun::CaughtFailure> caught = testrun::call_test_function(d);
    // "<passed>" stands for an empty result, so a body that passes when it should fail shows up as
    // a mismatch of type names before the text is looked at.
    check_eq(caught ? caught->type_name : std::string("<passed>"), c.type_name);
    if (caught) check_eq(caught->text, c.text);
  }
  // The body's expectations are its own: none reached the test running this one.
  check_eq(testrun::detail::failed_expectation_count(), std::size_t{0});
}

// A test marked as expecting a failure counts its failed expectations; the text is
// looked for in all of their messages.
// A test's own option wins over the run's setting, either way; a benchmark never runs again.
void retries_take_the_option_over_the_setting() {
  struct Case {
    // Empty and 0 differ: empty falls back to the setting, while 0 turns retries off even when the
    // setting is 2.
    std::optional<std::uint16_t> option;
    bool benchmark;
    std::size_t setting;
    std::size_t expected;
  };
  const Case cases[] = {
      {std::nullopt, false, 0, 0},
      {std::nullopt, false, 2, 2},
      {3, false, 0, 3},
      {0, false, 2, 0},
      {1, false, 5, 1},
      {std::nullopt, true, 2, 0},
      {4, true, 0, 0},
  };
  for (const Case& c : cases) {
    testrun::TestDescriptor d = testrun::test_case("t", [] {});
    // Holding a BenchFunction is what makes the descriptor a benchmark here. Its result is then 0
    // even with an option of 4.
    if (c.benchmark)
      d.test_fn = testrun::BenchFunction{[](testrun::Bencher&) { return testrun::TestResult::success(); }};
    d.retries = c.option;
    check_eq(testrun::retries_of(d, c.setting), c.expected);
  }
}

// Builds the record of one try by hand, without running a body, so that the outcome and the output
// can be chosen freely.
testrun::FinishedTest try_that(testrun::TestOutcome outcome, std::string output) {
  testrun::FinishedTest finished;
  finished.descriptor = testrun::test_case("t", [] {});
  finished.outcome = std::move(outcome);
  finished.output = std::move(output);
  return finished;
}

// A failed try runs again while tries are left; a pass, an ignored test and the last
// allowed try end the test, whose record carries the tries before its last.
void a_try_record_keeps_failed_tries_until_a_pass_or_the_last() {
  // The argument counts retries and not tries: 2 allows three tries in all.
  testrun::TestTryRecord flaky(2);
  testrun::FinishedTest first = try_that(testrun::outcome::Failed{}, "one\n");
  // A true result also makes the record hold this try; its output "one\n" is expected in the
  // listing further down.
  check(flaky.runs_again(first), "a first failure runs again");
  testrun::FinishedTest second = try_that(testrun::outcome::Ok{}, "two\n");
  check(!flaky.runs_again(second), "a pass ends the tries");
  // Shared by the three tests that finish below, so that its size can show which of them left
  // tries behind.
  testrun::KeptTries kept;
  const testrun::FinishedTest passed = flaky.last_try(std::move(second), kept);
  check(passed.tries != nullptr, "the record carries its tries");
  // The count is of tries that ran, the failed one and the pass. `allowed` is 2 retries + 1 = 3,
  // which is why the headings say "of 3" although no third try ran.
  check_eq(passed.tries->count(), std::size_t{2});
  check_eq(passed.tries->allowed, std::size_t{3});
  check(testrun::is_flaky(passed), "passed after failing");
  check_eq(testrun::output_of_every_try(passed),
           std::string("==== try 1 of 3 ====\none\n==== try 2 of 3 ====\ntwo\n"));

  testrun::TestTryRecord failing(1);
  // The output has no newline at its end. The listing must add one, so that "note: gone" starts on
  // its own line.
  testrun::FinishedTest one = try_that(testrun::outcome::FailedWithMessage{"gone"}, "a");
  check(failing.runs_again(one), "a failure with a message runs again");
  // Running over time counts as a failed try. It adds no note to the listing, unlike a failure
  // with a message.
  testrun::FinishedTest two = try_that(testrun::outcome::TimeLimitExceeded{}, "b\n");
  check(!failing.runs_again(two), "no try is left");
  const testrun::FinishedTest failed = failing.last_try(std::move(two), kept);
  check(!testrun::is_flaky(failed), "failed every try");
  check_eq(testrun::output_of_every_try(failed),
           std::string("==== try 1 of 2 ====\na\nnote: gone\n==== try 2 of 2 ====\nb\n"));

  testrun::TestTryRecord once(3);
  testrun::FinishedTest ignored = try_that(testrun::outcome::Ignored{}, "");
  check(!once.runs_again(ignored), "an ignored test never runs again");
  const testrun::FinishedTest alone = once.last_try(std::move(ignored), kept);
  check(alone.tries == nullptr, "a test that ran once carries no tries");
  // The flaky and the failing test each left one entry; the ignored one, which ran once, added
  // none.
  check_eq(kept.size(), std::size_t{2});
  // Without earlier tries the output comes back as it is, with no heading.
  check_eq(testrun::output_of_every_try(try_that(testrun::outcome::Ok{}, "x")), std::string("x"));

  testrun::TestTryRecord never(0);
  testrun::FinishedTest failure = try_that(testrun::outcome::Failed{}, "");
  check(!never.runs_again(failure), "no retries: a failure is final");
}

void expected_failures_count_failed_expectations() {
  // The body runs again at each call below, and each run must report just its own two failures;
  // leftovers would change the quoted text.
  testrun::TestDescriptor d = testrun::test_case("t", [] {
    testrun::expect_eq(1, 2);
    testrun::expect_eq(3, 4);
  });
  // "right: 4" occurs only in the second message, so a search that stopped at the first would fail
  // this case.
  d.expected_failure = testrun::ExpectFailureContaining{"right: 4"};
  check_eq(outcome_text(testrun::judge_test(d, testrun::call_test_function(d), std::nullopt, std::nullopt)),
           std::string("Ok"));
  // Neither message contains "right: 5". The report quotes both in one string, with the line
  // breaks between and inside them written as \n.
  d.expected_failure = testrun::ExpectFailureContaining{"right: 5"};
  check_eq(outcome_text(testrun::judge_test(d, testrun::call_test_function(d), std::nullopt, std::nullopt)),
           std::string("FailedWithMessage: panic did not contain expected string\n"
                       "      panic message: \"assertion `left == right` failed\\n  left: 1\\n right: "
                       "2\\nassertion `left == right` failed\\n  left: 3\\n right: 4\"\n"
                       " expected substring: \"right: 5\""));
  d.expected_failure = testrun::ExpectAnyFailure{};
  check_eq(outcome_text(testrun::judge_test(d, testrun::call_test_function(d), std::nullopt, std::nullopt)),
           std::string("Ok"));
}

// A test function runs only if it is entered here. The entries stand in order of name.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("a_try_record_keeps_failed_tries_until_a_pass_or_the_last",
                       a_try_record_keeps_failed_tries_until_a_pass_or_the_last),
    testrun::test_case("caught_failures_gather_failed_expectations",
                       caught_failures_gather_failed_expectations),
    testrun::test_case("expected_failures_count_failed_expectations",
                       expected_failures_count_failed_expectations),
    testrun::test_case("judging_follows_expected_failure_and_time_limits",
                       judging_follows_expected_failure_and_time_limits),
    testrun::test_case("retries_take_the_option_over_the_setting", retries_take_the_option_over_the_setting),
    testrun::test_case("selection_applies_filters_skips_and_ignore_modes",
                       selection_applies_filters_skips_and_ignore_modes),
    testrun::test_case("shuffle_is_a_seeded_permutation", shuffle_is_a_seeded_permutation),
    testrun::test_case("siphash_matches_published_vectors", siphash_matches_published_vectors),
};

}  // namespace

// main returns no status of its own, and falling off its end means 0, so a failing exit status has
// to come from within run_registry.
int main() { testrun::run_registry(registry); }
