// Tests of the JSON lines report and of the JSON text forms it uses.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/recording_output.h"
#include "support/report_fixtures.h"
#include "support/shell_command.h"
#include "testrun/check/check.h"
#include "testrun/core/utf8.h"
#include "testrun/reports/json_report.h"
#include "testrun/reports/json_text.h"
#include "testrun/run/entry.h"

namespace {

using namespace std::chrono_literals;
using testrun::check;
using testrun::check_eq;
using testrun::FinishedTest;
using testrun::JsonReport;
using testrun::RunSummary;
using testrun::TestDescriptor;
using testrun::TestOutcome;
using testsupport::finished;
using testsupport::RecordingOutput;
namespace outcome = testrun::outcome;

// Every descriptor gets the same source location, and listing_lines spells out 12, 5, 12 and 30 in
// its expected text, so a change here must be made there too. The kind does not decide the type
// word of a listing line: that comes from the second argument of test_listed.
TestDescriptor descriptor_named(std::string_view name) {
  TestDescriptor d;
  d.name = name;
  d.source_path = "tests/cli_parse/cases.cpp";
  d.start_line = 12;
  d.start_col = 5;
  d.end_line = 12;
  d.end_col = 30;
  d.test_kind = testrun::TestKind::Integration;
  return d;
}

// The line the report writes for one finished test.
std::string result_line(const FinishedTest& test, bool show_output = false) {
  // A fresh output and report for each call, so the returned text holds this one line and nothing
  // from an earlier case.
  RecordingOutput output;
  JsonReport report(output);
  RunSummary summary;
  // The one summary field that callers vary. It decides whether a passing test's output is
  // written; a failed test's output is written either way.
  summary.show_output = show_output;
  check(report.test_finished(test, summary).ok(), "test_finished succeeds");
  return output.text();
}

// An output that keeps every write apart, to see how lines are written.
class WriteLog final : public testrun::ReportOutput {
 public:
  // One call adds one element, so the size of `writes` is the number of write calls, which a plain
  // concatenated text could not show. The default result counts as success, so the report carries
  // on.
  testrun::IoResult write(std::string_view bytes) override {
    // The bytes arrive as a view; the string built here owns its copy and stays valid when the
    // caller's buffer is gone.
    writes.emplace_back(bytes);
    return {};
  }
  testrun::IoResult flush() override {
    // Only the number of flushes is kept, not where they fell between the writes.
    ++flushes;
    return {};
  }
  std::vector<std::string> writes;
  int flushes = 0;
};

// ---- text forms ----

void json_escape_follows_the_table() {
  struct Case {
    std::string bytes;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain text / 123", "plain text / 123"},
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {std::string("\0", 1), "\\u0000"},
      {"\x01\x0b\x0e\x1b\x1f", "\\u0001\\u000b\\u000e\\u001b\\u001f"},
      {"\x7f", "\\u007f"},
      {" ~", " ~"},
      {"\xc3\xa9\xe2\x9c\x93", "\xc3\xa9\xe2\x9c\x93"},  // UTF-8 passes unchanged
      {"\x80\xfe\xff", "\x80\xfe\xff"},                  // so does every byte from 0x80 up
  };
  // The function works byte by byte and does not judge UTF-8: even 0xff comes back as it went in.
  // Replacing invalid bytes is a separate step, tested in output_is_decoded_then_escaped.
  for (const Case& c : cases) check_eq(testrun::json_escape(c.bytes), c.escaped);
}

// The text has no exponent however large or small the value, and a whole number has no point. NaN
// and the infinities, for which JSON has no number, become 0.
void float_text_writes_plain_shortest_decimals() {
  struct Case {
    double value;
    std::string text;
  };
  // Expected digits are the shortest that identify the double, padded with zeros to their place.
  // The largest double, about 1.7976931348623157e308, gives 17 digits and 292 zeros, 309 in all;
  // the smallest subnormal gives a single 5 in the 324th decimal place. 9007199254740993 is 2^53 +
  // 1, which no double holds, so the literal itself is already 9007199254740992.
  const Case cases[] = {
      {0.0, "0"},
      {2.0, "2"},
      {0.0031416, "0.0031416"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {123.456, "123.456"},
      {1e-7, "0.0000001"},
      {1e16, "10000000000000000"},
      {1e21, "1000000000000000000000"},
      {1e22, "10000000000000000000000"},
      {123456780000000.0, "123456780000000"},
      {9007199254740993.0, "9007199254740992"},
      {std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::min(), "0." + std::string(307, '0') + "22250738585072014"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
  };
  for (const Case& c : cases) check_eq(testrun::float_text(c.value), c.text);
}

// The fewest significant digits with which `value` reads back exactly, found by trying
// every precision of the scientific printf form.
int shortest_digit_count(double value) {
  // The loop goes upwards, so the first precision that reads back is the smallest. For 0.25 one
  // digit gives 2e-01 or 3e-01, which is a different value, and two digits give 2.5e-01, so the
  // answer is 2.
  for (int digits = 1; digits <= 17; ++digits) {
    char buffer[64];
    // The scientific form prints one digit before the point, so a precision of `digits - 1` gives
    // `digits` significant digits in total. At most 17 digits with sign, point and exponent fit
    // easily in 64 bytes.
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, value);
    if (std::strtod(buffer, nullptr) == value) return digits;
  }
  // Seventeen significant digits identify every finite IEEE double, so finite values have returned
  // by now. A NaN, which equals nothing, would end here.
  return 17;
}

// Significant digits of a plain decimal text: leading zeros do not count.
int significant_digit_count(std::string_view text) {
  // The point is dropped and the digits are joined, so 0.0031416 becomes 00031416: the first
  // nonzero digit is at index 3 of 8, which leaves 5 significant digits.
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  const std::size_t first = digits.find_first_not_of('0');
  // A text of zeros counts as one digit, in line with shortest_digit_count(0.0), where 0e+00
  // already reads back. Returning here also means the search for the last nonzero digit below
  // cannot come up empty.
  if (first == std::string::npos) return 1;
  std::size_t last = digits.size();
  // In a whole number the trailing zeros only hold the place: 1200 has 2 significant digits. In a
  // fraction they would count, and the sweep has refused them before it calls this function.
  if (text.find('.') == std::string_view::npos) last = digits.find_last_not_of('0') + 1;
  return static_cast<int>(last - first);
}

void float_text_round_trips_over_a_sweep() {
  std::vector<double> values;
  // The range runs from the subnormal 1e-323 to 1e308, near the largest double. The neighbours on
  // both sides of each power are added because the shortest text often changes abruptly there,
  // from one digit to many. Even the lowest neighbour is above zero and the highest is finite.
  for (int exponent = -323; exponent <= 308; ++exponent) {
    const double power = std::pow(10.0, exponent);
    values.push_back(power);
    values.push_back(std::nextafter(power, 0.0));
    values.push_back(std::nextafter(power, std::numeric_limits<double>::infinity()));
  }
  // The fixed seed makes a failure repeatable. The engine's sequence is set by the C++ standard,
  // so the bit patterns are the same on every library; the draws of the distribution further down
  // may differ between libraries.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    double value = 0;
    const std::uint64_t bits = random();
    // Random bits taken as a double spread the values over all exponents, which a uniform
    // distribution would not do. The copy through memcpy avoids reading an integer through a
    // pointer to double.
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaN are left out because their text is 0 and cannot read back. The sign is
    // removed because the check below accepts digits and a point only.
    if (std::isfinite(value)) values.push_back(std::fabs(value));
  }
  // Few random bit patterns fall between 1 and 100, so these draws cover the range of ordinary
  // test times more densely.
  std::uniform_real_distribution<double> seconds(0.0, 100.0);
  for (int i = 0; i < 5000; ++i) values.push_back(seconds(random));

  for (const double value : values) {
    const std::string text = testrun::float_text(value);
    // This rules out an exponent, a sign and words such as inf or nan in one go.
    check(text.find_first_not_of("0123456789.") == std::string::npos, "only digits and a point");
    check(text.front() != '.' && text.back() != '.', "the point stands between digits");
    if (text.find('.') != std::string::npos) check(text.back() != '0', "no trailing zero in a fraction");
    // The start value is one that the sweep never contains, so a parse that stores nothing cannot
    // pass for a match.
    double read_back = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read_back);
    // The end pointer must reach the end of the text; otherwise a number followed by stray
    // characters would count as read.
    check(error == std::errc() && end == text.data() + text.size(), "the text reads back");
    if (read_back != value)
      testrun::fail("float_text(" + std::to_string(value) + ") = " + text + " reads back differently");
    // Reading back exactly is not enough: 0.10000000000000001 also reads back as 0.1, with 17
    // digits where 1 will do. This comparison demands the fewest digits.
    check_eq(significant_digit_count(text), shortest_digit_count(value));
  }
}

void json_seconds_adds_whole_seconds_and_nanoseconds() {
  check_eq(testrun::json_seconds(0ns), std::string("0"));
  check_eq(testrun::json_seconds(2s), std::string("2"));
  check_eq(testrun::json_seconds(3141600ns), std::string("0.0031416"));
  check_eq(testrun::json_seconds(1ns), std::string("0.000000001"));
  check_eq(testrun::json_seconds(1500ms), std::string("1.5"));
  // The exact sum is 123456789.012345678 seconds, 18 digits, which is more than a double can keep.
  // The text is therefore the shortest one for the nearest double, with 17 digits.
  check_eq(testrun::json_seconds(123456789012345678ns), std::string("123456789.01234567"));
}

// ---- report lines ----

void listing_lines() {
  RecordingOutput output;
  JsonReport report(output);
  // One descriptor is left as it is and one has the ignore flag and a message, with a backslash in
  // the name and quotes in the message, so that both fields are seen to be escaped.
  TestDescriptor plain = descriptor_named("parse_ask");
  TestDescriptor ignored = descriptor_named("slow\\one");
  ignored.ignore = true;
  ignored.ignore_message = "needs \"network\"";
  check(report.listing_started().ok(), "listing_started");
  check(report.test_listed(plain, "test").ok(), "test_listed");
  check(report.test_listed(ignored, "benchmark").ok(), "test_listed");
  // The counts are passed in, not gathered from the two test_listed calls above. The total is 43 +
  // 2 = 45; the 1 ignored is already part of it and is not added.
  check(report.listing_finished(testrun::ListingCounts{43, 2, 1}).ok(), "listing_finished");
  // All four lines are compared as one text, which fixes their order, the order of the keys and
  // the spacing. The line feeds stand in ordinary literals because a raw literal would keep \n as
  // two characters.
  check_eq(
      output.text(),
      std::string(
          R"({ "type": "suite", "event": "discovery" })"
          "\n"
          R"({ "type": "test", "event": "discovered", "name": "parse_ask", "ignore": false, )"
          R"("ignore_message": "", "source_path": "tests/cli_parse/cases.cpp", "start_line": 12, )"
          R"("start_col": 5, "end_line": 12, "end_col": 30 })"
          "\n"
          R"({ "type": "benchmark", "event": "discovered", "name": "slow\\one", "ignore": true, )"
          R"("ignore_message": "needs \"network\"", "source_path": "tests/cli_parse/cases.cpp", )"
          R"("start_line": 12, "start_col": 5, "end_line": 12, "end_col": 30 })"
          "\n"
          R"({ "type": "suite", "event": "completed", "tests": 43, "benchmarks": 2, "total": 45, "ignored": 1 })"
          "\n"));
}

void run_started_line_with_and_without_shuffle_seed() {
  RecordingOutput output;
  JsonReport report(output);
  check(report.run_started(43, std::nullopt).ok(), "run_started");
  // The seed is the largest 64-bit value, 2^64 - 1. It has to be written as an integer: passed
  // through a double it would become 18446744073709551616. Without a seed the key is absent, not
  // null.
  check(report.run_started(43, 18446744073709551615u).ok(), "run_started");
  check_eq(
      output.text(),
      std::string(
          R"({ "type": "suite", "event": "started", "test_count": 43 })"
          "\n"
          R"({ "type": "suite", "event": "started", "test_count": 43, "shuffle_seed": 18446744073709551615 })"
          "\n"));
}

void started_and_timeout_lines_put_event_before_name() {
  RecordingOutput output;
  JsonReport report(output);
  // A quote and a backslash in the name show that these two lines escape it as well. In a result
  // line the order is the other way round, with the name before the event.
  const TestDescriptor odd = descriptor_named("a\"b\\c");
  check(report.test_started(odd).ok(), "test_started");
  check(report.test_running_long(odd).ok(), "test_running_long");
  check_eq(output.text(), std::string(R"({ "type": "test", "event": "started", "name": "a\"b\\c" })"
                                      "\n"
                                      R"({ "type": "test", "event": "timeout", "name": "a\"b\\c" })"
                                      "\n"));
}

void result_lines_by_outcome() {
  const TestDescriptor t = descriptor_named("t");
  TestDescriptor ignored_with_reason = descriptor_named("t");
  // The ignore flag is not set here: the reason reaches the line through the Ignored outcome and
  // the message alone.
  ignored_with_reason.ignore_message = "not \"now\"";
  struct Case {
    const char* what;
    FinishedTest test;
    bool show_output;
    std::string line;
  };
  // The optional keys follow the event in a fixed order: exec_time, then stdout, then message or
  // reason. A key with nothing to say is left out, so empty output gives no stdout even when
  // output is asked for. The duration passed to `finished` is the time the options asked for, so
  // 3141600ns appears as 0.0031416.
  const Case cases[] = {
      {"ok hides its output", finished(t, outcome::Ok{}, "hi\n"), false,
       R"({ "type": "test", "name": "t", "event": "ok" })"},
      {"ok shows output on request", finished(t, outcome::Ok{}, "hi\n"), true,
       R"({ "type": "test", "name": "t", "event": "ok", "stdout": "hi\n" })"},
      {"ok without output", finished(t, outcome::Ok{}, ""), true,
       R"({ "type": "test", "name": "t", "event": "ok" })"},
      {"failed with output", finished(t, outcome::Failed{}, "boom\n"), false,
       R"({ "type": "test", "name": "t", "event": "failed", "stdout": "boom\n" })"},
      {"failed without output", finished(t, outcome::Failed{}, ""), false,
       R"({ "type": "test", "name": "t", "event": "failed" })"},
      {"message after time and output", finished(t, outcome::FailedWithMessage{"said \"no\""}, "out", 2s),
       false,
       R"({ "type": "test", "name": "t", "event": "failed", "exec_time": 2, "stdout": "out", "message": "said \"no\"" })"},
      {"time limit", finished(t, outcome::TimeLimitExceeded{}, "", 3141600ns), false,
       R"({ "type": "test", "name": "t", "event": "failed", "exec_time": 0.0031416, "reason": "time limit exceeded" })"},
      {"ignored", finished(t, outcome::Ignored{}), false,
       R"({ "type": "test", "name": "t", "event": "ignored" })"},
      {"ignored with reason", finished(ignored_with_reason, outcome::Ignored{}), false,
       R"({ "type": "test", "name": "t", "event": "ignored", "message": "not \"now\"" })"},
      {"exec_time on a passing test", finished(t, outcome::Ok{}, "", 1500ms), false,
       R"({ "type": "test", "name": "t", "event": "ok", "exec_time": 1.5 })"},
  };
  for (const Case& c : cases) {
    const std::string line = result_line(c.test, c.show_output);
    // The expected lines are kept without their line feed, so it is added for the comparison. The
    // actual line brings its own, which is why "instead of" starts a new line in the message.
    if (line != c.line + "\n") testrun::fail(std::string(c.what) + ":\n" + line + "instead of\n" + c.line);
  }
}

// A file's report gives every test that ran its time, measured whatever the options;
// the console's gives only the times the options ask for.
void every_test_time_for_a_file() {
  const TestDescriptor t = descriptor_named("t");
  // Sets the measured time on a copy and leaves the time asked for by the options as `finished`
  // made it, so a case can have either time or both.
  auto ran_for = [](FinishedTest test, std::chrono::nanoseconds run_time) {
    test.run_time = run_time;
    return test;
  };
  struct Case {
    const char* what;
    FinishedTest test;
    testrun::JsonTimes times;
    std::string line;
  };
  // The first two cases differ only in the mode: the measured 250ms is passed over in one and
  // written as 0.25 in the other. With both times set there is still one exec_time key. The
  // ignored test has no measured time, so even a file's report gives none.
  const Case cases[] = {
      {"console without time options", ran_for(finished(t, outcome::Ok{}), 250ms),
       testrun::JsonTimes::AsOptionsAsk, R"({ "type": "test", "name": "t", "event": "ok" })"},
      {"file without time options", ran_for(finished(t, outcome::Ok{}), 250ms), testrun::JsonTimes::EveryTest,
       R"({ "type": "test", "name": "t", "event": "ok", "exec_time": 0.25 })"},
      {"file with time options", ran_for(finished(t, outcome::Failed{}, "x", 2s), 2s),
       testrun::JsonTimes::EveryTest,
       R"({ "type": "test", "name": "t", "event": "failed", "exec_time": 2, "stdout": "x" })"},
      {"file, a test that did not run", finished(t, outcome::Ignored{}), testrun::JsonTimes::EveryTest,
       R"({ "type": "test", "name": "t", "event": "ignored" })"},
  };
  for (const Case& c : cases) {
    RecordingOutput output;
    JsonReport report(output, c.times);
    check(report.test_finished(c.test, RunSummary{}).ok(), "test_finished succeeds");
    if (output.text() != c.line + "\n")
      testrun::fail(std::string(c.what) + ":\n" + output.text() + "instead of\n" + c.line);
  }
}

void output_is_decoded_then_escaped() {
  // Tab, escape and DEL are escaped; UTF-8 passes; an invalid byte becomes U+FFFD.
  const std::string line =
      result_line(finished(descriptor_named("t"), outcome::Failed{}, "a\tb\x1b[1m\x7f \xc3\xa9 \xff."));
  // The second part is an ordinary literal because it needs real bytes: the two of the accented
  // letter, then ef bf bd, the UTF-8 form of U+FFFD that replaces the lone 0xff.
  check_eq(line,
           std::string(R"({ "type": "test", "name": "t", "event": "failed", "stdout": "a\tb\u001b[1m\u007f )"
                       "\xc3\xa9 \xef\xbf\xbd.\" }\n"));
}

void every_byte_of_output_gives_valid_json() {
  std::string all_bytes;
  // The counter is an int because a char could not reach 256, and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) all_bytes += static_cast<char>(byte);
  const std::string line = result_line(finished(descriptor_named("t"), outcome::Failed{}, all_bytes));
  // An independent JSON parser reads the line from standard input and gives back the decoded
  // stdout field as UTF-8, so the escaping is not judged by the code that did it. The test needs
  // python3 on the path.
  const auto parsed = testsupport::run_command(
      "python3 -c 'import json,sys; sys.stdout.buffer.write(json.loads(sys.stdin.buffer.read())"
      "[\"stdout\"].encode(\"utf-8\"))'",
      line);
  check_eq(parsed.status, 0);
  // The bytes cannot come back unchanged, as those from 0x80 up do not form valid UTF-8 in this
  // order. The expected text is the input after the lossy decoding.
  check_eq(parsed.output, testrun::decode_utf8_lossy(all_bytes));
}

void bench_lines() {
  testrun::BenchSamples samples;
  samples.median = 1234.5;
  samples.deviation = 20;
  // The sum is set to a number that must not turn up: a benchmark line carries the median and the
  // deviation, but no sum, output, event or exec_time, though the first case has output and a
  // time.
  samples.sum = 99999;
  check_eq(result_line(finished(descriptor_named("b\"x"), outcome::Measured{samples}, "ignored output", 1s)),
           std::string(R"({ "type": "bench", "name": "b\"x", "median": 1234.5, "deviation": 20 })"
                       "\n"));
  // The throughput key appears only once this value is set, and the line names it mib_per_second.
  samples.mb_per_second = 512;
  check_eq(result_line(finished(descriptor_named("b"), outcome::Measured{samples})),
           std::string(
               R"({ "type": "bench", "name": "b", "median": 1234.5, "deviation": 20, "mib_per_second": 512 })"
               "\n"));
}

void run_finished_line_and_answer() {
  RecordingOutput output;
  JsonReport report(output);
  RunSummary summary;
  summary.passed = 40;
  summary.ignored = 2;
  summary.measured = 1;
  summary.filtered_out = 3;
  summary.exec_time = 250ms;
  // The result holds either a bool, the verdict of the run, or an error. std::get throws if it
  // holds the error, so a failed write cannot pass as a verdict.
  const auto success = report.run_finished(summary);
  check(std::get<bool>(success), "a run without failures succeeds");
  summary.failed = 1;
  // With no time the exec_time key disappears from the second line, while the failure count turns
  // its event into "failed" and the answer into false.
  summary.exec_time.reset();
  const auto failure = report.run_finished(summary);
  check(!std::get<bool>(failure), "a run with a failure does not");
  check_eq(output.text(),
           std::string(
               R"({ "type": "suite", "event": "ok", "passed": 40, "failed": 0, "ignored": 2, "measured": 1, )"
               R"("filtered_out": 3, "exec_time": 0.25 })"
               "\n"
               R"({ "type": "suite", "event": "failed", "passed": 40, "failed": 1, "ignored": 2, )"
               R"("measured": 1, "filtered_out": 3 })"
               "\n"));
}

void each_line_is_one_write_then_a_flush() {
  WriteLog log;
  JsonReport report(log);
  const TestDescriptor t = descriptor_named("t");
  check(report.run_started(1, std::nullopt).ok(), "run_started");
  check(report.test_started(t).ok(), "test_started");
  // The output has two line feeds of its own. They must be escaped inside the string, or the count
  // of one line feed per write below would fail.
  check(report.test_finished(finished(t, outcome::Failed{}, "line one\nline two\n"), RunSummary{}).ok(),
        "test_finished");
  check(std::holds_alternative<bool>(report.run_finished(RunSummary{})), "run_finished");
  // Four calls were made, so four writes and four flushes: no line is sent in pieces, and none
  // waits in a buffer while the next test runs.
  check_eq(log.writes.size(), std::size_t{4});
  check_eq(log.flushes, 4);
  for (const std::string& line : log.writes) {
    check(line.starts_with("{ ") && line.ends_with(" }\n"), "a whole object and its line feed");
    // std::count returns a signed difference type, hence the ptrdiff_t for the expected value.
    check_eq(std::count(line.begin(), line.end(), '\n'), std::ptrdiff_t{1});
  }
}

void write_errors_are_returned() {
  RecordingOutput output;
  output.fail_writes_with("No space left on device (os error 28)");
  JsonReport report(output);
  const testrun::IoResult started = report.test_started(descriptor_named("t"));
  check(!started.ok(), "the failed write is reported");
  // The description must come through word for word, as it is what tells the user why the report
  // is incomplete.
  check_eq(started.error().description, std::string("No space left on device (os error 28)"));
  // Here the error takes the place of the verdict: a run without failures must not answer true
  // when its last line could not be written.
  const auto finished_run = report.run_finished(RunSummary{});
  check(std::holds_alternative<testrun::IoError>(finished_run), "run_finished reports the error");
}

// A test function runs only if it has an entry here, so a new one must be added to this list as
// well as written above.
const TestDescriptor registry[] = {
    testrun::test_case("bench_lines", bench_lines),
    testrun::test_case("each_line_is_one_write_then_a_flush", each_line_is_one_write_then_a_flush),
    testrun::test_case("every_byte_of_output_gives_valid_json", every_byte_of_output_gives_valid_json),
    testrun::test_case("float_text_round_trips_over_a_sweep", float_text_round_trips_over_a_sweep),
    testrun::test_case("float_text_writes_plain_shortest_decimals",
                       float_text_writes_plain_shortest_decimals),
    testrun::test_case("json_escape_follows_the_table", json_escape_follows_the_table),
    testrun::test_case("json_seconds_adds_whole_seconds_and_nanoseconds",
                       json_seconds_adds_whole_seconds_and_nanoseconds),
    testrun::test_case("listing_lines", listing_lines),
    testrun::test_case("output_is_decoded_then_escaped", output_is_decoded_then_escaped),
    testrun::test_case("every_test_time_for_a_file", every_test_time_for_a_file),
    testrun::test_case("result_lines_by_outcome", result_lines_by_outcome),
    testrun::test_case("run_finished_line_and_answer", run_finished_line_and_answer),
    testrun::test_case("run_started_line_with_and_without_shuffle_seed",
                       run_started_line_with_and_without_shuffle_seed),
    testrun::test_case("started_and_timeout_lines_put_event_before_name",
                       started_and_timeout_lines_put_event_before_name),
    testrun::test_case("write_errors_are_returned", write_errors_are_returned),
};

}  // namespace

// Reaching the end of main gives exit status 0, so a failing status has to come from within
// run_registry.
int main() { testrun::run_registry(registry); }
