// Tests of an earlier run's results read back: the JSON lines and JUnit readers on
// hostile text, the errors about the file, the failed-first order and shards cut by
// time.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"
#include "testrun/run/last_results.h"
#include "testrun/run/results_order.h"

namespace {

using testrun::check;
using testrun::check_eq;

// What a reader made of a text: "failed: a b | times: a=1 b=2", or the refusal.
std::string summary(std::string_view text) {
  // The parser answers with one of two alternatives, results or a refusal, and both are flattened
  // into one line so that a table row can compare them as text. Names are expected in ascending
  // byte order, not in the order of the document. Empty results give "failed: | times:", which
  // differs from a refusal.
  const auto parsed = testrun::parse_last_results(text);
  if (const auto* refused = std::get_if<testrun::NotResults>(&parsed)) return "refused: " + refused->what;
  const auto& results = std::get<testrun::LastResults>(parsed);
  std::string out = "failed:";
  for (const std::string& name : results.failed) out += " " + name;
  out += " | times:";
  for (const auto& [name, ns] : results.nanoseconds) out += " " + name + "=" + std::to_string(ns);
  return out;
}

struct Case {
  std::string text;
  std::string expected;
};

void json_lines_give_failures_and_times() {
  // The brackets are never closed, so the line as a whole has to be passed over, and the failure
  // of `a` on the line behind it must still be read.
  const std::string deep = "{ \"x\": " + std::string(100000, '[') + " }\n";
  // Times are seconds turned into whole nanoseconds: 0.25 becomes 250000000. A value such as 1e30
  // does not fit 64 bits and is dropped, but a bad time does not cost a test its failure. Only the
  // event "failed" marks a failure; a timeout does not. Bad lines are skipped one by one, and a
  // text is refused only when no line is usable. The last row gives its length because a string
  // built from the bare literal would end at the NUL.
  const Case cases[] = {
      // The lines the runner writes.
      {"{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n"
       "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a\" }\n"
       "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"ok\", \"exec_time\": 0.25 }\n"
       "{ \"type\": \"test\", \"name\": \"b\", \"event\": \"failed\", \"exec_time\": 1.5, \"stdout\": "
       "\"x\\ny\" }\n"
       "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"ignored\" }\n"
       "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"d\" }\n"
       "{ \"type\": \"bench\", \"name\": \"e\", \"median\": 5, \"deviation\": 0 }\n"
       "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 1 }\n",
       "failed: b | times: a=250000000 b=1500000000"},
      // A last line cut short, and lines that are not JSON, are passed over.
      {"{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\" }\nnot json\n{ \"type\": \"test\", "
       "\"name\": \"b\", \"event\": \"fail",
       "failed: a | times:"},
      {"{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\" } trailing\n"
       "{ \"type\": \"test\", \"name\": \"b\", \"event\": \"failed\" }",
       "failed: b | times:"},
      // Huge, negative and malformed times are no times.
      {"{ \"type\": \"test\", \"name\": \"a\", \"event\": \"ok\", \"exec_time\": 1e400 }\n"
       "{ \"type\": \"test\", \"name\": \"b\", \"event\": \"ok\", \"exec_time\": -1 }\n"
       "{ \"type\": \"test\", \"name\": \"c\", \"event\": \"ok\", \"exec_time\": 1e30 }\n"
       "{ \"type\": \"test\", \"name\": \"d\", \"event\": \"ok\", \"exec_time\": 1.2.3 }\n"
       "{ \"type\": \"test\", \"name\": \"e\", \"event\": \"ok\", \"exec_time\": " +
           std::string(5000, '9') + " }\n",
       "failed: | times:"},
      // Wrong types: a name that is no string, a time that is a string, a null event.
      {"{ \"type\": \"test\", \"name\": 5, \"event\": \"failed\" }\n"
       "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\", \"exec_time\": \"3\" }\n"
       "{ \"type\": \"test\", \"name\": \"b\", \"event\": null }\n"
       "{ \"type\": \"test\", \"name\": [\"c\"], \"event\": \"failed\" }\n",
       "failed: a | times:"},
      // Escapes, surrogate pairs and nested values.
      {"{ \"type\": \"test\", \"name\": \"q\\\"\\u00e9\\ud83d\\ude00\\\\\", \"event\": \"failed\", "
       "\"extra\": {\"k\": [1, {\"z\": null}, true]} }\n",
       "failed: q\"\xC3\xA9\xF0\x9F\x98\x80\\ | times:"},
      {"{ \"type\": \"test\", \"name\": \"bad\\q\", \"event\": \"failed\" }\n"
       "{ \"type\": \"test\", \"name\": \"ctl\x01\", \"event\": \"failed\" }\n"
       "{ \"type\": \"test\", \"name\": \"ok\", \"event\": \"failed\" }\n",
       "failed: ok | times:"},
      // The last word on a test counts: a pass after a failure is a pass.
      {"{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\" }\n"
       "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"ok\", \"exec_time\": 2 }\n",
       "failed: | times: a=2000000000"},
      // Nesting too deep for a reader with a stack.
      {deep + "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\" }\n", "failed: a | times:"},
      // Not results at all.
      {"garbage", "refused: is neither JSON lines nor a JUnit document"},
      {"", "refused: is neither JSON lines nor a JUnit document"},
      {"\n\n  ", "refused: is neither JSON lines nor a JUnit document"},
      {"{ broken\n{ also", "refused: holds no JSON lines"},
      {std::string("\0\xff{", 3), "refused: is neither JSON lines nor a JUnit document"},
  };
  for (const Case& c : cases) check_eq(summary(c.text), c.expected);
}

void junit_documents_give_failures_and_times() {
  // A case with a class is filed under three names, since a report may or may not include the
  // class in the name: class "p.m" and name "m::b" give "m::b", "p.m.m::b" and "p.m::m::b". A
  // failure or error child marks a failure; a skipped child does not, and its time of 0 is still
  // recorded. Element text inside CDATA or comments does not count. In a document cut short, a
  // finished failure element counts even if its testcase is never closed, while one cut within its
  // own tag does not.
  const Case cases[] = {
      // The document the runner writes: the full name in `name`.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"p\" tests=\"3\">\n"
       "  <testsuite name=\"p\" tests=\"3\">\n"
       "    <testcase classname=\"p\" name=\"a\" time=\"0.5\"/>\n"
       "    <testcase classname=\"p.m\" name=\"m::b\" time=\"1.25\">\n"
       "      <failure message=\"x&#xA;y\" type=\"assert\"/>\n"
       "      <system-out><![CDATA[<failure> in the output </testcase>]]></system-out>\n"
       "    </testcase>\n"
       "    <testcase classname=\"p\" name=\"c\" time=\"0\">\n      <skipped message=\"ignored\"/>\n"
       "    </testcase>\n  </testsuite>\n</testsuites>\n",
       "failed: m::b p.m.m::b p.m::m::b | times: a=500000000 c=0 m::b=1250000000 p.a=500000000 "
       "p.c=0 p.m.m::b=1250000000 p.m::m::b=1250000000 p::a=500000000 p::c=0"},
      // Another tool's shape: an error child, single quotes, a passing case whose
      // output mentions a failure.
      {"<testsuite><testcase classname='S' name='t' time='2'><error message='boom'/></testcase>"
       "<testcase name=\"u\"><system-out><![CDATA[<failure/>]]></system-out></testcase>"
       "<!-- <testcase name=\"v\"><failure/></testcase> --></testsuite>",
       "failed: S.t S::t t | times: S.t=2000000000 S::t=2000000000 t=2000000000"},
      // Entities in names, and a name with a bad entity passed over.
      {"<testsuite><testcase name=\"a&lt;b&amp;c&#x41;&#66;&quot;&apos;&gt;\"><failure/></testcase>"
       "<testcase name=\"bad&nope;\"><failure/></testcase>"
       "<testcase name=\"zero&#0;\"><failure/></testcase>"
       "<testcase name=\"huge&#99999999;\"><failure/></testcase></testsuite>",
       "failed: a<b&cAB\"'> | times:"},
      // Huge and malformed times; a `>` inside an attribute value.
      {"<testsuite><testcase name=\"a\" time=\"1e400\"/><testcase name=\"b\" time=\"x\"/>"
       "<testcase name=\"c>d\" time=\"-3\"><failure/></testcase></testsuite>",
       "failed: c>d | times:"},
      // A document cut short keeps what it said.
      {"<testsuite><testcase name=\"a\"><failure message=\"cut", "failed: | times:"},
      {"<testsuite><testcase name=\"a\"><failure/>", "failed: a | times:"},
      {"<testsuites/>", "failed: | times:"},
      {"<html><body>not a report</body></html>", "refused: holds no JUnit test suite"},
      {"<testsuitex/>", "refused: holds no JUnit test suite"},
  };
  for (const Case& c : cases) check_eq(summary(c.text), c.expected);
}

std::string read_error(const std::string& path) {
  // "SETTING" takes the place of the setting's name, which has to come back at the start of each
  // message. The word "read" stands for success and cannot be mistaken for one of those messages.
  const auto read = testrun::read_last_results("SETTING", path);
  if (const auto* error = std::get_if<testrun::SettingFileError>(&read)) return error->message;
  return "read";
}

void unreadable_files_are_errors_naming_the_setting_and_the_path() {
  // The process id in the name keeps two runs of this program at the same time from writing into,
  // or removing, each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("last_results_tests." + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string garbage = (folder / "garbage").string();
  const std::string good = (folder / "good.jsonl").string();
  // Each stream is a temporary that is destroyed at the end of its statement, which flushes and
  // closes the file before anything reads it.
  std::ofstream(garbage) << "garbage\n";
  std::ofstream(good) << "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"failed\" }\n";
  const std::string missing = (folder / "missing").string();
  check_eq(read_error(missing),
           "SETTING is `" + missing + "`: cannot be opened (No such file or directory (os error 2))");
  // A directory must be turned away for what it is, with its own system error, rather than fail
  // later as unreadable content.
  check_eq(read_error(folder.string()),
           "SETTING is `" + folder.string() + "`: is not a regular file (Is a directory (os error 21))");
  // This file opens and reads well, so the message carries the parser's refusal and no system
  // error.
  check_eq(read_error(garbage), "SETTING is `" + garbage + "`: is neither JSON lines nor a JUnit document");
  // An empty path is reported like a missing file, with nothing between the quotes.
  check_eq(read_error(""), "SETTING is ``: cannot be opened (No such file or directory (os error 2))");
  // The device can be opened and would read as empty, so this error must come from the check of
  // the file type and not from the parser.
  check_eq(read_error("/dev/null"),
           "SETTING is `/dev/null`: is not a regular file (Invalid argument (os error 22))");
  check_eq(read_error(good), std::string("read"));
  std::filesystem::remove_all(folder);
}

// A list of tests named t000, t001, ... whose descriptors point into `names`.
std::vector<testrun::TestDescriptor> descriptors_of(const std::vector<std::string>& names) {
  std::vector<testrun::TestDescriptor> list;
  for (const std::string& name : names) {
    testrun::TestDescriptor d;
    // Because the descriptor points into `names`, that vector must outlive the list and must not
    // be changed meanwhile. Callers keep it in a local of their own rather than passing a
    // temporary.
    d.name = name;
    list.push_back(d);
  }
  return list;
}

std::vector<std::string> numbered_names(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "t" + string.
    const std::string number = std::to_string(i);
    std::string name = "t";
    // Pads the number to four digits, so 7 gives "t0007" and 200 gives "t0200". That makes byte
    // order equal to numeric order, which the sorting checks below depend on. The min keeps the
    // unsigned subtraction from wrapping when a number has more than four digits.
    name.append(4 - std::min<std::size_t>(4, number.size()), '0');
    name += number;
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> names_of(const std::vector<testrun::TestDescriptor>& list) {
  std::vector<std::string> names;
  names.reserve(list.size());
  // Copies the names into strings of their own, so the result no longer depends on the
  // descriptors.
  for (const auto& d : list) names.emplace_back(d.name);
  return names;
}

void every_test_is_in_exactly_one_timed_shard_and_the_cut_repeats() {
  // The sizes include an empty list, and with the 300 shards below also lists with fewer tests
  // than shards, where some shards have to be empty.
  for (const std::size_t count : {0, 1, 5, 37, 200}) {
    const std::vector<std::string> names = numbered_names(count);
    const std::vector<testrun::TestDescriptor> list = descriptors_of(names);
    testrun::LastResults results;
    // Skewed and partly unknown times, some equal to exercise the ties.
    for (std::size_t i = 0; i < count; ++i) {
      // Leaves every seventh test, starting with t0003, without a time, as a test that is new
      // since the last run would be.
      if (i % 7 == 3) continue;
      // The first part stays below 1000, and every fifth test gets 50000 more. For example, i = 1
      // gives 919, and i = 5 gives 975 + 50000 = 50975.
      results.nanoseconds[names[i]] =
          static_cast<std::int64_t>((i * i * 7919) % 1000 + (i % 5 == 0 ? 50000 : 0));
    }
    for (const std::size_t total : {1, 2, 3, 4, 7, 300}) {
      std::vector<std::string> seen;
      for (std::size_t index = 0; index < total; ++index) {
        const std::vector<std::string> shard = names_of(testrun::entries_of_timed_shard(
            std::span<const testrun::TestDescriptor>(list), testrun::Shard{index, total}, results));
        // Each call works out the cut for its own index alone. Unless the same input gives the
        // same cut again, separate shards could overlap or leave tests out.
        const std::vector<std::string> again = names_of(testrun::entries_of_timed_shard(
            std::span<const testrun::TestDescriptor>(list), testrun::Shard{index, total}, results));
        check_eq(again, shard);
        // The names are zero-padded, so sorted names mean that the tests kept their places
        // relative to each other in the list.
        check(std::is_sorted(shard.begin(), shard.end()), "a shard keeps list order");
        seen.insert(seen.end(), shard.begin(), shard.end());
      }
      std::sort(seen.begin(), seen.end());
      // Comparing the sorted union with the full list catches both mistakes at once: a test left
      // out makes it too short, and one in two shards makes it too long.
      check_eq(seen, names);
    }
  }
}

// The longest shard's time over the mean shard's, for the shard of each test.
double longest_over_mean(const std::vector<std::int64_t>& times, const std::vector<std::size_t>& shard_of,
                         std::size_t total) {
  // A result of 1.0 is a perfectly even cut. For times 3 and 1 in two shards the loads are 3 and
  // 1, the mean is 2 and the result is 1.5. The caller must give a shard below `total` for each
  // time, at least one shard, and times that do not add up to zero, since the sum is divided by.
  std::vector<double> load(total, 0.0);
  double sum = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    load[shard_of[i]] += static_cast<double>(times[i]);
    sum += static_cast<double>(times[i]);
  }
  return *std::max_element(load.begin(), load.end()) / (sum / static_cast<double>(total));
}

void a_skewed_suite_is_cut_into_shards_of_about_equal_time() {
  // 200 tests of 5 to 40 ms and 6 of 1 to 2.5 s, most of the long ones where the cut
  // by position puts them into one shard.
  const std::size_t count = 206;
  // The short times run from 5 to 40 ms, written in nanoseconds: i = 1 gives 5 + 13 = 18 ms.
  std::vector<std::int64_t> times;
  for (std::size_t i = 0; i < count; ++i)
    times.push_back(static_cast<std::int64_t>(5 + (i * 13) % 36) * 1000000);
  // Positions 0, 4, 8 and 12 all leave 0 when divided by 4, so the cut by position puts 2500 +
  // 2000 + 1800 + 1500 = 7800 ms into shard 0. Positions 101 and 150 fall into shards 1 and 2.
  const std::size_t long_ones[] = {0, 4, 8, 12, 101, 150};
  const std::int64_t long_times[] = {2500, 2000, 1800, 1500, 1200, 1000};
  for (std::size_t k = 0; k < 6; ++k) times[long_ones[k]] = long_times[k] * 1000000;
  // Wraps each time in an optional, the form shards_by_time takes, where an empty one means that
  // the time is unknown.
  std::vector<std::optional<std::int64_t>> known(times.begin(), times.end());
  const std::size_t total = 4;
  // The answer holds one shard number per test, at the test's own position, so it can be compared
  // with the cut by position built below.
  const std::vector<std::size_t> by_time = testrun::shards_by_time(known, total);
  std::vector<std::size_t> by_position(count);
  for (std::size_t i = 0; i < count; ++i) by_position[i] = i % total;
  const double balanced = longest_over_mean(times, by_time, total);
  const double positional = longest_over_mean(times, by_position, total);
  // Printed before the checks, so the figures are there even when one of them fails.
  std::printf("longest/mean of %zu shards: by time %.3f, by position %.3f\n", total, balanced, positional);
  // The limit can be reached because no single test exceeds the mean: the six long tests take
  // 10000 ms and the 200 short ones at least 1000 ms, so the mean of four shards is at least 2750
  // ms against a longest test of 2500 ms.
  check(balanced <= 1.15, "the longest shard by time takes at most 1.15 times the mean");
  // Guards the test data rather than the code under test. The short tests take at most 8000 ms, so
  // the mean is at most 4500 ms, and shard 0 with its 7800 ms is at least 1.73 times that. If the
  // times were changed to something even, the check above would prove little.
  check(positional > 1.5, "the suite is skewed: the cut by position is far from even");
  // An unknown time counts as the median: a suite of unknown times is cut evenly by count.
  const std::vector<std::optional<std::int64_t>> unknown(9);
  std::vector<std::size_t> counts(3, 0);
  // Nine tests of equal weight over three shards have to give three each.
  for (const std::size_t shard : testrun::shards_by_time(unknown, 3)) ++counts[shard];
  check_eq(counts, std::vector<std::size_t>{3, 3, 3});
  // Tests that all took no time measurable (GoogleTest's milliseconds) are cut evenly by count too.
  const std::vector<std::optional<std::int64_t>> zero(9, std::int64_t{0});
  counts.assign(3, 0);
  // Here the loads stay 0 wherever a test goes, so a cut that looked at time alone could put all
  // nine into one shard. The even result needs the number of tests to count as well.
  for (const std::size_t shard : testrun::shards_by_time(zero, 3)) ++counts[shard];
  check_eq(counts, std::vector<std::size_t>{3, 3, 3});
}

void failed_tests_come_first_or_alone() {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  const std::vector<testrun::TestDescriptor> list = descriptors_of(names);
  testrun::LastResultsOrder order;
  // The names are given out of list order, and "zz" belongs to no test. The expected lists show
  // that failed tests keep the order of the list, "b" before "d", and that an unknown name is
  // ignored.
  order.results.failed = {"d", "b", "zz"};
  check_eq(names_of(testrun::failed_first(list, order)), std::vector<std::string>{"b", "d", "a", "c", "e"});
  // With this flag the passing tests are dropped instead of being moved behind the failed ones.
  order.only_failed = true;
  check_eq(names_of(testrun::failed_first(list, order)), std::vector<std::string>{"b", "d"});
  // The flag is still on, so no failures means no tests at all, not a fall back to the whole list.
  order.results.failed.clear();
  check_eq(names_of(testrun::failed_first(list, order)), std::vector<std::string>{});
}

void without_results_the_shards_are_cut_by_position() {
  const std::vector<std::string> names = numbered_names(10);
  const std::vector<testrun::TestDescriptor> list = descriptors_of(names);
  testrun::RunnerOptions options;
  // The null pointer means that there are no earlier results. The shard index counts from 0, so
  // shard 1 of 3 takes positions 1, 4 and 7, those that leave 1 when divided by 3.
  const auto by_position = names_of(testrun::select_tests_in_results_order(
      std::span<const testrun::TestDescriptor>(list), options, testrun::Shard{1, 3}, nullptr));
  check_eq(by_position, std::vector<std::string>{"t0001", "t0004", "t0007"});
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("a_skewed_suite_is_cut_into_shards_of_about_equal_time",
                       a_skewed_suite_is_cut_into_shards_of_about_equal_time),
    testrun::test_case("every_test_is_in_exactly_one_timed_shard_and_the_cut_repeats",
                       every_test_is_in_exactly_one_timed_shard_and_the_cut_repeats),
    testrun::test_case("failed_tests_come_first_or_alone", failed_tests_come_first_or_alone),
    testrun::test_case("json_lines_give_failures_and_times", json_lines_give_failures_and_times),
    testrun::test_case("junit_documents_give_failures_and_times", junit_documents_give_failures_and_times),
    testrun::test_case("unreadable_files_are_errors_naming_the_setting_and_the_path",
                       unreadable_files_are_errors_naming_the_setting_and_the_path),
    testrun::test_case("without_results_the_shards_are_cut_by_position",
                       without_results_the_shards_are_cut_by_position),
};

}  // namespace

int main() { testrun::run_registry(registry); }
