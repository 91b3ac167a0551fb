// Tests of reading other frameworks' programs: GoogleTest's listing, its filter
// syntax and its result stream, hostile input included.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/programs/gtest_batch_reader.h"
#include "testrun/programs/gtest_filter.h"
#include "testrun/programs/gtest_listing.h"
#include "testrun/programs/gtest_stream.h"
#include "testrun/programs/seconds_text.h"
#include "testrun/run/entry.h"

namespace {

using testrun::check_eq;

void filters_select_as_gtest_does() {
  struct Case {
    const char* filter;
    const char* name;
    bool selected;
  };
  // The empty filter selects like "*". Patterns are joined by ':' and those after '-' take names
  // away again, so "Suite.*:-*.Slow" keeps Suite.Fast and drops Suite.Slow, while a filter that
  // begins with '-' starts from every name. '?' stands for exactly one character, so "Suite.T?st"
  // refuses Suite.Tst. A pattern must cover the whole name, which is why Suite.Test2 is refused.
  // The last row has no 'b' to find: a matcher that tries every split between its stars would take
  // a huge number of steps before it could answer false.
  const Case cases[] = {
      {"*", "Suite.Test", true},
      {"", "Suite.Test", true},
      {"Suite.*", "Suite.Test", true},
      {"Suite.*", "Other.Test", false},
      {"Suite.*:-*.Slow", "Suite.Slow", false},
      {"Suite.*:-*.Slow", "Suite.Fast", true},
      {"-*.Slow", "Other.Fast", true},
      {"-*.Slow", "Other.Slow", false},
      {"A.*:B.*", "B.x", true},
      {"Suite.T?st", "Suite.Test", true},
      {"Suite.T?st", "Suite.Tst", false},
      {"*/Suite.Test/*", "Prefix/Suite.Test/0", true},
      {"Suite/*.Test", "Suite/0.Test", true},
      {"Suite.Test", "Suite.Test2", false},
      {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& c : cases) check_eq(testrun::gtest_filter_selects(c.filter, c.name), c.selected);
}

// Flattens a parse into one string, so that a row compares names, parameters, ignored marks and
// order at once. Every test ends in ';', so the text for a refused listing can't be mistaken for a
// test, and a listing accepted with no tests would show as the empty string.
std::string listed(const char* output) {
  const auto tests = testrun::parse_gtest_listing(output);
  if (!tests) return "not a listing";
  std::string text;
  for (const auto& test : *tests) {
    text += test.name;
    if (!test.parameter.empty()) text += " [" + test.parameter + "]";
    if (test.ignored) text += " ignored";
    text += ";";
  }
  return text;
}

void listings_are_read_or_told_apart() {
  struct Case {
    const char* output;
    const char* expected;
  };
  // A suite line ends in a dot and its tests are indented below it. Other text is accepted before
  // the first suite and after the last test, but noise between two suites, a suite without tests
  // or no suite at all refuses the whole output. DISABLED_ marks a test as ignored when it starts
  // the test's name or the suite's name, also behind a prefix such as "P/".
  const Case cases[] = {
      {"Suite.\n  A\n  B\n", "Suite.A;Suite.B;"},
      {"Running main() from gmock_main.cc\nSuite.\n  A\n", "Suite.A;"},
      {"Typed/0.  # TypeParam = int\n  Is\n", "Typed/0.Is [TypeParam = int];"},
      {"Prefix/Values.\n  Is/0  # GetParam() = 3\n", "Prefix/Values.Is/0 [GetParam() = 3];"},
      {"Suite.\n  DISABLED_A\nDISABLED_S.\n  B\nP/DISABLED_S.\n  C\n",
       "Suite.DISABLED_A ignored;DISABLED_S.B ignored;P/DISABLED_S.C ignored;"},
      {"Suite.\n  A\nbye\n", "Suite.A;"},
      {"", "not a listing"},
      {"all tests passed\n", "not a listing"},
      {"Suite.\nOther.\n  A\n", "not a listing"},
      {"Suite.\n  A\nnoise\nOther.\n  B\n", "not a listing"},
      {"Ends with a dot.\n", "not a listing"},
  };
  for (const auto& c : cases) check_eq(listed(c.output), std::string(c.expected));
}

// Each test keeps the suite its listing put it in and its name there, which the
// reports group by; a hostile suite name with a dot stays whole.
void listings_keep_each_suite() {
  struct Case {
    const char* output;
    const char* expected;
  };
  const Case cases[] = {
      {"Suite.\n  A\nOther.\n  B\n", "Suite|A;Other|B;"},
      {"Typed/0.  # TypeParam = int\n  Is\n", "Typed/0|Is;"},
      {"Prefix/Values.\n  Is/0  # GetParam() = 3\n", "Prefix/Values|Is/0;"},
      {"A.B.\n  C.D\n", "A.B|C.D;"},
  };
  for (const auto& c : cases) {
    const auto tests = testrun::parse_gtest_listing(c.output);
    std::string text;
    // A refused listing becomes an empty list here, so its row fails at the comparison of the text
    // below and the loop never reads a missing value.
    for (const auto& test : tests.value_or(std::vector<testrun::ProgramTest>{})) {
      // The full name alone can't be split back: "A.B." with "C.D" gives A.B.C.D, where neither
      // the first nor the last dot is the border.
      check_eq(test.name, test.suite + "." + test.in_suite);
      text += test.suite + "|" + test.in_suite + ";";
    }
    check_eq(text, std::string(c.expected));
  }
}

void stream_values_are_decoded_leniently() {
  // Decoding is a single pass: "%25d" becomes "%d", and the '%' it produced does not start a new
  // escape.
  check_eq(testrun::url_decode("a%3Db%26c%25d%0Ae"), std::string("a=b&c%d\ne"));
  // A '%' without two hex digits after it stays as it stands, at the end of the text as well as
  // before "zz".
  check_eq(testrun::url_decode("100%"), std::string("100%"));
  check_eq(testrun::url_decode("%zz%4"), std::string("%zz%4"));
  const auto event = testrun::parse_stream_line("event=TestPartResult&file=a.cc&line=12&message=x%3Dy&extra");
  check_eq(event.event, std::string("TestPartResult"));
  check_eq(std::string(event.field("file").value_or("")), std::string("a.cc"));
  check_eq(std::string(event.field("line").value_or("")), std::string("12"));
  check_eq(std::string(event.field("message").value_or("")), std::string("x=y"));
  // A piece without '=' still counts as a field that is present, which sets it apart from a name
  // the line never held.
  check_eq(event.field("extra").has_value(), true);
  check_eq(!event.field("missing").has_value(), true);
}

void stream_lines_arrive_in_pieces_and_within_a_bound() {
  // The bound is exactly the length of "event=TestStart&name=A", so the first line below tests a
  // line that just fits.
  testrun::StreamLines lines(22);
  // No newline has come yet, so these 10 bytes are kept and the next 12 complete the line to 22.
  check_eq(lines.feed("event=Test").empty(), true);
  auto events = lines.feed("Start&name=A\nevent=TestEnd&passed=1&elapsed_time=0ms\nevent=");
  check_eq(events.size(), std::size_t{2});
  check_eq(events[0].event, std::string("TestStart"));
  check_eq(std::string(events[0].field("name").value_or("")), std::string("A"));
  // The first 22 bytes of this line are "event=TestEnd&passed=1", so the verdict is still readable
  // although the elapsed time is lost.
  check_eq(std::string(events[1].field("passed").value_or("")), std::string("1"));
  check_eq(events[1].cut, true);  // 39 bytes against a bound of 22
  // Continues the "event=" left over from the feed before. However long the line grows, it still
  // gives one event, marked as cut.
  events = lines.feed(std::string(100000, 'x') + "\nevent=TestEnd\n");
  check_eq(events.size(), std::size_t{2});
  check_eq(events[0].cut, true);
  check_eq(events[1].event, std::string("TestEnd"));
  // The mark belongs to one line: the newline ends the overlong one, and the next starts afresh.
  check_eq(!events[1].cut, true);
}

// Feeds a batch reader the given steps: "out:" lines are the program's output,
// "ch:" lines its stream; answers each ended record as "name verdict|output".
std::vector<std::string> read_batch(const std::vector<std::string>& names,
                                    const std::vector<std::string>& steps) {
  std::vector<testrun::ProgramTest> tests;
  tests.reserve(names.size());
  for (const auto& name : names) tests.push_back({name, "", false});
  std::vector<std::string> ended;
  // Holds what the program has written but the reader has not yet asked for. It reaches the reader
  // through the first callback alone, so a row can place output before or after an event.
  std::string unread;
  // Lets the first callback reach the reader that it is itself passed to. It must be set before
  // the first step, since the callback uses it unchecked.
  testrun::GtestBatchReader* reader_pointer = nullptr;
  testrun::GtestBatchReader reader(
      tests,
      [&] {
        // The exchange empties `unread` before output() runs, so no text is delivered twice.
        if (!unread.empty()) reader_pointer->output(std::exchange(unread, {}));
      },
      [&](testrun::ProgramTestRecord record) {
        // Indexed by the verdict's number, so the order here must follow the enumerators: 0
        // passed, 1 failed, 2 skipped.
        const char* verdicts[] = {"passed", "failed", "skipped"};
        std::string text = record.name + " " + verdicts[static_cast<int>(record.verdict)];
        if (record.process_failure) text += " (" + *record.process_failure + ")";
        ended.push_back(text + "|" + record.output);
      });
  reader_pointer = &reader;
  for (const auto& step : steps) {
    if (step.starts_with("out:")) unread += step.substr(4);
    if (step.starts_with("ch:")) reader.channel(step.substr(3));
  }
  // Output added after the last stream line is handed over only now. In the row "a pass" the OK
  // line comes after TestEnd, so the record can't have its full output before this call.
  reader.finish();
  return ended;
}

void batch_results_are_read_from_stream_and_console() {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> expected;
  };
  // The stream says passed=0 for a skip and for a failure alike, so the console's end line decides
  // between them. The test's last end line counts: a SKIPPED line printed by the test itself,
  // followed by the real FAILED line, gives failed. Where the stream says passed=1 and the console
  // FAILED, the test fails with a note on the disagreement, and with no console line the stream
  // decides alone. The RUN line that opens a test is left out of its output; the end line is kept.
  const Case cases[] = {
      {"a pass",
       {"ch:event=TestCaseStart&name=S\n", "out:[ RUN      ] S.A\n", "ch:event=TestStart&name=A\n",
        "out:hi\n", "ch:event=TestEnd&passed=1&elapsed_time=0ms\n", "out:[       OK ] S.A (0 ms)\n"},
       {"S.A passed|hi\n[       OK ] S.A (0 ms)\n"}},
      {"a skip told from a failure by the console line",
       {"ch:event=TestCaseStart&name=S\nevent=TestStart&name=A\n", "ch:event=TestEnd&passed=0\n",
        "out:[  SKIPPED ] S.A (0 ms)\n", "ch:event=TestStart&name=B\n", "ch:event=TestEnd&passed=0\n",
        "out:[  FAILED  ] S.B (0 ms)\n"},
       {"S.A skipped|[  SKIPPED ] S.A (0 ms)\n", "S.B failed|[  FAILED  ] S.B (0 ms)\n"}},
      {"a fake skip line printed by a failing test",
       {"ch:event=TestCaseStart&name=S\nevent=TestStart&name=A\n", "out:[  SKIPPED ] S.A (0 ms)\n",
        "ch:event=TestEnd&passed=0\n", "out:[  FAILED  ] S.A (1 ms)\n"},
       {"S.A failed|[  SKIPPED ] S.A (0 ms)\n[  FAILED  ] S.A (1 ms)\n"}},
      {"a stream pass the console calls a failure",
       {"ch:event=TestCaseStart&name=S\nevent=TestStart&name=A\nevent=TestEnd&passed=1\n",
        "out:[  FAILED  ] S.A (0 ms)\n"},
       {"S.A failed (test program's result stream and console output disagree on the test's outcome)|"
        "[  FAILED  ] S.A (0 ms)\n"}},
      {"no console line: not passed is failed",
       {"ch:event=TestCaseStart&name=S\nevent=TestStart&name=A\nevent=TestEnd&passed=0\n"},
       {"S.A failed|"}},
      {"a start inside a test fails the test it interrupts",
       {"ch:event=TestCaseStart&name=S\nevent=TestStart&name=A\nevent=TestStart&name=B\nevent=TestEnd&passed="
        "1\n"},
       {"S.A failed (test program reported the start of S.B before the end of S.A)|", "S.B passed|"}},
      {"ends without starts, and tests not asked for, are ignored",
       {"ch:event=TestEnd&passed=1\nevent=TestCaseStart&name=S\nevent=TestStart&name=X\nevent=TestEnd&passed="
        "1\n"},
       {}},
      {"a test reported twice counts once",
       {"ch:event=TestCaseStart&name=S\nevent=TestStart&name=A\nevent=TestEnd&passed=0\n",
        "ch:event=TestStart&name=A\nevent=TestEnd&passed=1\n"},
       {"S.A failed|"}},
      {"output read ahead of the events stays with its own test",
       {"out:[ RUN      ] S.A\na\n[       OK ] S.A (0 ms)\n[ RUN      ] S.B\nb\n[       OK ] S.B (0 ms)\n",
        "ch:event=TestCaseStart&name=S\nevent=TestStart&name=A\nevent=TestEnd&passed=1\n"
        "event=TestStart&name=B\nevent=TestEnd&passed=1\n"},
       {"S.A passed|a\n[       OK ] S.A (0 ms)\n", "S.B passed|b\n[       OK ] S.B (0 ms)\n"}},
      {"a later test's copy of an earlier one's end line, read ahead, blames neither",
       {"out:[ RUN      ] S.A\n[       OK ] S.A (0 ms)\n[ RUN      ] S.B\n[  FAILED  ] S.A (0 ms)\n\n"
        "[       OK ] S.B (0 ms)\n",
        "ch:event=TestCaseStart&name=S\nevent=TestStart&name=A\nevent=TestEnd&passed=1\n"
        "event=TestStart&name=B\nevent=TestEnd&passed=1\n"},
       {"S.A passed|[       OK ] S.A (0 ms)\n",
        "S.B passed|[  FAILED  ] S.A (0 ms)\n\n[       OK ] S.B (0 ms)\n"}},
      {"a copy of the next test's start line inside a test still finds its end line",
       {"out:[ RUN      ] S.A\n[ RUN      ] S.B\n[       OK ] S.A (0 ms)\n[ RUN      ] S.B\n"
        "[       OK ] S.B (0 ms)\n",
        "ch:event=TestCaseStart&name=S\nevent=TestStart&name=A\nevent=TestEnd&passed=1\n"
        "event=TestStart&name=B\nevent=TestEnd&passed=1\n"},
       {"S.A passed|[ RUN      ] S.B\n[       OK ] S.A (0 ms)\n", "S.B passed|[       OK ] S.B (0 ms)\n"}},
  };
  // Each row gets a fresh reader that was asked for S.A and S.B. A test that never started leaves
  // no record, so a row about S.A alone expects a single one.
  for (const auto& c : cases) check_eq(read_batch({"S.A", "S.B"}, c.steps), c.expected);
}

void time_outs_are_shown_in_seconds() {
  // Zeros at the end go, and the dot with them when nothing follows it: 2500 ms is 2.500, shown as
  // 2.5, and 60000 ms is 60. A value below one second keeps its leading 0, and 1001 shows that no
  // millisecond is rounded away.
  const std::pair<long long, const char*> cases[] = {
      {60000, "60"}, {2500, "2.5"}, {250, "0.25"}, {1001, "1.001"}, {0, "0"}};
  for (const auto& [milliseconds, expected] : cases)
    check_eq(testrun::seconds_text(std::chrono::milliseconds(milliseconds)), std::string(expected));
}

// A test function runs only if it has a row here; the name is a separate string, to be changed
// together with the function.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("time_outs_are_shown_in_seconds", time_outs_are_shown_in_seconds),
    testrun::test_case("batch_results_are_read_from_stream_and_console",
                       batch_results_are_read_from_stream_and_console),
    testrun::test_case("filters_select_as_gtest_does", filters_select_as_gtest_does),
    testrun::test_case("listings_are_read_or_told_apart", listings_are_read_or_told_apart),
    testrun::test_case("listings_keep_each_suite", listings_keep_each_suite),
    testrun::test_case("stream_values_are_decoded_leniently", stream_values_are_decoded_leniently),
    testrun::test_case("stream_lines_arrive_in_pieces_and_within_a_bound",
                       stream_lines_arrive_in_pieces_and_within_a_bound),
};

}  // namespace

// Nothing is returned explicitly, so main answers 0 whenever run_registry comes back; a failing
// exit status can only be set inside that call.
int main() { testrun::run_registry(registry); }
