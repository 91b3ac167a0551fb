// Tests of what the runner does for build systems that drive test programs: reading
// their settings, splitting the selected tests into shards, the second report that
// copies a run into a file, the files written through settings and the marker files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/options/build_system_settings.h"
#include "testrun/reports/junit_report.h"
#include "testrun/reports/pretty_report.h"
#include "testrun/reports/report_file.h"
#include "testrun/reports/run_listeners.h"
#include "testrun/run/entry.h"
#include "testrun/run/marker_files.h"
#include "testrun/run/sharding.h"
#include "tests/unit/support/recording_output.h"
#include "tests/unit/support/report_fixtures.h"

namespace {

using testrun::check;
using testrun::check_eq;

// Tests each build-system feature directly, without starting a second program. Settings are read
// through a lookup that owns a map of values, so the real environment stays out of it. Sharding is
// checked on plain lists and on descriptors, reports are driven by one small scripted run into
// recording outputs, and marker and report files are written in a temporary folder that each test
// makes for itself. Small helpers turn results and errors into text, so that tables of cases can
// compare whole messages. `main` hands the table of tests at the end to the runner.
testrun::EnvLookup environment_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// The shard as "index/total", "none", or the fatal message.
std::string shard_text(const std::map<std::string, std::string>& values) {
  const auto read = testrun::read_build_system_settings(environment_of(values));
  // A fatal setting is returned as a value, so rows for good and for bad settings can share one
  // expected text.
  if (const auto* error = std::get_if<testrun::FatalSettingError>(&read)) return error->message;
  // This refers into `read`, which has to stay a named local until the text is built.
  const auto& shard = std::get<testrun::BuildSystemSettings>(read).shard;
  if (!shard) return "none";
  return std::to_string(shard->index) + "/" + std::to_string(shard->total);
}

void shard_settings_are_read_together_and_checked() {
  using Values = std::map<std::string, std::string>;
  struct Case {
    Values values;
    std::string expected;
  };
  // Both variables must be set or neither, and a variable set to an empty text counts as set. A
  // leading plus is accepted, a minus or a space is not. The twenty-digit total is above the
  // largest 64-bit value and is refused instead of wrapping round. `007` reads as 7, so it fails
  // on the range against 4, and the message quotes it as written.
  const Case cases[] = {
      {{}, "none"},
      {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", "0"}}, "0/4"},
      {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", "3"}}, "3/4"},
      {{{"TEST_TOTAL_SHARDS", "1"}, {"TEST_SHARD_INDEX", "0"}}, "0/1"},
      {{{"TEST_TOTAL_SHARDS", "+2"}, {"TEST_SHARD_INDEX", "+1"}}, "1/2"},
      {{{"TEST_TOTAL_SHARDS", "4"}},
       "TEST_TOTAL_SHARDS is set without TEST_SHARD_INDEX; set both or neither."},
      {{{"TEST_SHARD_INDEX", "0"}},
       "TEST_SHARD_INDEX is set without TEST_TOTAL_SHARDS; set both or neither."},
      {{{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
      {{{"TEST_TOTAL_SHARDS", "four"}, {"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is `four`, should be a positive integer."},
      {{{"TEST_TOTAL_SHARDS", ""}, {"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is ``, should be a positive integer."},
      {{{"TEST_TOTAL_SHARDS", "-1"}, {"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is `-1`, should be a positive integer."},
      {{{"TEST_TOTAL_SHARDS", "99999999999999999999"}, {"TEST_SHARD_INDEX", "0"}},
       "TEST_TOTAL_SHARDS is `99999999999999999999`, should be a positive integer."},
      {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", "-1"}},
       "TEST_SHARD_INDEX is `-1`, should be a non-negative integer."},
      {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", " 1"}},
       "TEST_SHARD_INDEX is ` 1`, should be a non-negative integer."},
      {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", "4"}},
       "TEST_SHARD_INDEX is `4`, should be less than TEST_TOTAL_SHARDS (4)."},
      {{{"TEST_TOTAL_SHARDS", "4"}, {"TEST_SHARD_INDEX", "007"}},
       "TEST_SHARD_INDEX is `007`, should be less than TEST_TOTAL_SHARDS (4)."},
  };
  for (const Case& c : cases) check_eq(shard_text(c.values), c.expected);
}

void file_settings_and_the_filter_are_taken_as_given() {
  // The byte `\xff` cannot occur in valid UTF-8, so the filter row shows that the value passes
  // through byte for byte, with no decoding or replacement.
  const auto read = testrun::read_build_system_settings(environment_of({
      {"TEST_SHARD_STATUS_FILE", "/out/status"},
      {"XML_OUTPUT_FILE", "/out/test.xml"},
      {"TESTBRIDGE_TEST_ONLY", "parse_live \xff"},
  }));
  const auto& settings = std::get<testrun::BuildSystemSettings>(read);
  check_eq(settings.shard_status_file, std::optional<std::string>("/out/status"));
  check_eq(settings.xml_output_file, std::optional<std::string>("/out/test.xml"));
  check_eq(settings.test_only, std::optional<std::string>("parse_live \xff"));
  // Held by value: `std::get` on a temporary gives a reference into it, which would dangle after
  // this statement.
  const auto none =
      std::get<testrun::BuildSystemSettings>(testrun::read_build_system_settings(environment_of({})));
  check(!none.shard_status_file && !none.xml_output_file && !none.test_only, "nothing is set");
}

// Fills the list with its own positions, 0 to `count - 1`, so the returned entries can be read
// directly as the positions the shard took.
std::vector<int> shard_of(int count, testrun::Shard shard) {
  std::vector<int> list(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) list[static_cast<std::size_t>(i)] = i;
  return testrun::entries_of_shard(std::span<const int>(list), shard);
}

void shard_members_by_position() {
  struct Case {
    int count;
    testrun::Shard shard;
    std::vector<int> expected;
  };
  // A shard takes the positions whose remainder by the total equals its index: of ten entries,
  // shard 1 of 3 takes 1, 4 and 7. With fewer entries than shards the high indexes get nothing, as
  // shard 4 of 5 does with two entries, and that is an empty list, not an error.
  const Case cases[] = {
      {10, {0, 3}, {0, 3, 6, 9}}, {10, {1, 3}, {1, 4, 7}}, {10, {2, 3}, {2, 5, 8}},
      {4, {0, 1}, {0, 1, 2, 3}},  {2, {4, 5}, {}},         {0, {0, 2}, {}},
      {5, {4, 5}, {4}},
  };
  for (const Case& c : cases) check_eq(shard_of(c.count, c.shard), c.expected);
}

void a_million_names_fill_a_hundred_shards_evenly() {
  constexpr std::size_t name_count = 1'000'000;
  constexpr std::size_t shard_count = 100;
  std::vector<std::string> names;
  names.reserve(name_count);
  for (std::size_t i = 0; i < name_count; ++i) {
    char name[32];
    // Padding to seven digits makes byte order agree with numeric order up to 999,999, which the
    // sorted comparison below relies on. The text takes 12 characters and a terminator, well
    // within the buffer.
    std::snprintf(name, sizeof name, "case_%07zu", i);
    names.emplace_back(name);
  }
  // The views point into the strings of `names`, which must not grow or change from here on.
  const std::vector<std::string_view> views(names.begin(), names.end());
  std::vector<std::string_view> collected;
  collected.reserve(name_count);
  // Starting at the opposite extremes lets the first shard set both values.
  std::size_t smallest = name_count;
  std::size_t largest = 0;
  for (std::size_t index = 0; index < shard_count; ++index) {
    const std::vector<std::string_view> shard = testrun::entries_of_shard(
        std::span<const std::string_view>(views), testrun::Shard{index, shard_count});
    smallest = std::min(smallest, shard.size());
    largest = std::max(largest, shard.size());
    collected.insert(collected.end(), shard.begin(), shard.end());
  }
  // Names are generated in ascending order: sorted, the collected names must be the
  // same list, which holds when every name landed in exactly one shard.
  std::sort(collected.begin(), collected.end());
  // A lost name would make the list shorter and a repeated one would make it longer, so plain
  // equality catches both.
  check(collected == views, "every name lands in exactly one shard");
  check(largest - smallest <= 1, "shard sizes differ by at most one");
}

// An uneven count: 1,000,003 names over 7 shards, sizes 142,858 or 142,857.
void uneven_counts_differ_by_one() {
  // 7 times 142,857 is 999,999, which leaves 4 names over. Shards 0 to 3 take one more each, which
  // gives the four larger sizes expected below.
  constexpr std::size_t name_count = 1'000'003;
  std::vector<std::size_t> sizes;
  // Counts instead of flags, so a position left out (0) and one taken twice (2) both fail the last
  // check.
  std::vector<unsigned char> seen(name_count, 0);
  std::vector<std::size_t> list(name_count);
  for (std::size_t i = 0; i < name_count; ++i) list[i] = i;
  for (std::size_t index = 0; index < 7; ++index) {
    const auto shard =
        testrun::entries_of_shard(std::span<const std::size_t>(list), testrun::Shard{index, 7});
    sizes.push_back(shard.size());
    for (const std::size_t i : shard) ++seen[i];
  }
  // The order of the sizes is part of the check: the remainder goes to the lowest shard indexes.
  check_eq(sizes, std::vector<std::size_t>{142'858, 142'858, 142'858, 142'858, 142'857, 142'857, 142'857});
  check(std::all_of(seen.begin(), seen.end(), [](unsigned char n) { return n == 1; }), "each once");
}

// Keeps the order of the list, so comparing the names also checks that selection and sharding
// preserve registry order.
std::vector<std::string> names_of(const std::vector<testrun::TestDescriptor>& list) {
  std::vector<std::string> names;
  names.reserve(list.size());
  for (const auto& d : list) names.emplace_back(d.name);
  return names;
}

void shards_are_taken_after_selection() {
  const std::vector<testrun::TestDescriptor> registry = {
      testsupport::named("a_one"), testsupport::named("a_two"), testsupport::named("b_one"),
      testsupport::named("b_two"), testsupport::named("c_one"), testsupport::named("c_two"),
  };
  testrun::RunnerOptions options;
  options.skip = {"b_"};
  // After the skip: a_one a_two c_one c_two; shard 1 of 2 holds positions 1 and 3.
  check_eq(names_of(testrun::select_tests_of_shard(registry, options, testrun::Shard{1, 2})),
           std::vector<std::string>{"a_two", "c_two"});
  check_eq(names_of(testrun::select_tests_of_shard(registry, options, testrun::Shard{0, 2})),
           std::vector<std::string>{"a_one", "c_one"});
  check_eq(names_of(testrun::select_tests_of_shard(registry, options, std::nullopt)),
           std::vector<std::string>{"a_one", "a_two", "c_one", "c_two"});
  // The skip still applies, so the filter leaves `a_two` and `c_two`. Shard 0 of 3 takes position
  // 0 of those two and nothing more.
  options.filters = {"two"};
  check_eq(names_of(testrun::select_tests_of_shard(registry, options, testrun::Shard{0, 3})),
           std::vector<std::string>{"a_two"});
}

// Sends a small run through a report: two results, then the end.
testrun::IoValue<bool> small_run(testrun::RunListener& report) {
  // During the loop the summary has just its total filled in. The tallies and the failure list are
  // set before `run_finished`, the call that closes the run.
  testrun::RunSummary summary;
  summary.total = 2;
  const auto passing = testsupport::finished(testsupport::named("passes"), testrun::outcome::Ok{});
  const auto failing =
      testsupport::finished(testsupport::named("fails"), testrun::outcome::Failed{}, "said no\n");
  // An error from the listener ends the run at once and is handed on, which lets a test see which
  // error came back.
  if (auto r = report.run_started(2, std::nullopt); !r.ok()) return r.error();
  for (const auto* f : {&passing, &failing}) {
    if (auto r = report.test_started(f->descriptor); !r.ok()) return r.error();
    if (auto r = report.test_finished(*f, summary); !r.ok()) return r.error();
  }
  summary.passed = 1;
  summary.failed = 1;
  summary.failures.push_back({failing.descriptor, failing.output});
  // A fixed duration, not a measured one, so that the texts of two runs can be compared exactly.
  summary.exec_time = std::chrono::milliseconds(5);
  return report.run_finished(summary);
}

// Folds the three outcomes into one text: an output error, a run that succeeded, and a run that
// went to its end but had failures. `small_run` contains a failing test, so `failed` is its normal
// outcome.
std::string result_text(const testrun::IoValue<bool>& result) {
  if (const auto* error = std::get_if<testrun::IoError>(&result)) return "error: " + error->description;
  return std::get<bool>(result) ? "succeeded" : "failed";
}

void listeners_write_both_reports_as_each_alone() {
  // Each report first runs alone to produce the reference text. The later run through
  // `RunListeners` must give the same bytes, so neither report may notice the other.
  testsupport::RecordingOutput pretty_alone(false);
  testsupport::RecordingOutput junit_alone(false);
  testrun::PrettyReport pretty_report(pretty_alone, 0, std::nullopt, false, false);
  testrun::JunitReport junit_report(junit_alone);
  check_eq(result_text(small_run(pretty_report)), std::string("failed"));
  check_eq(result_text(small_run(junit_report)), std::string("failed"));

  // New outputs and new reports, because the first ones already hold the text and state of a
  // finished run.
  testsupport::RecordingOutput pretty_out(false);
  testsupport::RecordingOutput junit_out(false);
  testrun::PrettyReport pretty(pretty_out, 0, std::nullopt, false, false);
  testrun::JunitReport junit(junit_out);
  testrun::RunListeners both;
  both.add(pretty);
  both.add(junit);
  check_eq(result_text(small_run(both)), std::string("failed"));
  check_eq(pretty_out.text(), pretty_alone.text());
  check_eq(junit_out.text(), junit_alone.text());
}

void listeners_stop_at_the_first_output_error() {
  // Each position gets its turn to fail, so an error from the second report must come through even
  // though the first one wrote without trouble.
  for (const bool first_fails : {true, false}) {
    testsupport::RecordingOutput first_out(false);
    testsupport::RecordingOutput second_out(false);
    (first_fails ? first_out : second_out).fail_writes_with("disk full");
    testrun::PrettyReport first(first_out, 0, std::nullopt, false, false);
    testrun::JunitReport second(second_out);
    testrun::RunListeners both;
    both.add(first);
    both.add(second);
    check_eq(result_text(small_run(both)), std::string("error: disk full"));
  }
}

// The run keeps outputs in its summary only when one of the reports reads them there.
void listeners_read_summary_outputs_when_either_report_does() {
  // No run is sent through these reports, so one output can serve both of them.
  testsupport::RecordingOutput out(false);
  testrun::PrettyReport pretty(out, 0, std::nullopt, false, false);
  testrun::JunitReport junit(out);
  struct Case {
    testrun::ReportFormat& first;
    testrun::ReportFormat& second;
    bool reads;
  };
  // The pretty report reads outputs from the summary and the JUnit report does not. The combined
  // answer is true as soon as one of the two reads them, in either order.
  const Case cases[] = {
      {pretty, junit, true},
      {junit, pretty, true},
      {junit, junit, false},
      {pretty, pretty, true},
  };
  for (const Case& c : cases) {
    testrun::RunListeners both;
    both.add(c.first);
    both.add(c.second);
    check_eq(both.reads_summary_outputs(), c.reads);
  }
}

// A fresh folder in the temporary folder, removed with what the tests leave in it.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    // An unset and an empty `TMPDIR` both fall back to `/tmp`. Without the second test an empty
    // value would put the folder directly under the root.
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/build_system_tests.XXXXXX";
    // `mkdtemp` replaces the six X characters in place, so it needs the writable buffer of
    // `path_`, which holds the real name afterwards.
    if (::mkdtemp(path_.data()) == nullptr) testrun::fail("cannot create a temporary folder");
  }
  ~TemporaryFolder() {
    // With an error code, `remove_all` reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  // Builds the path and creates nothing. The name may contain slashes, which the tests use for
  // files in folders that do not exist.
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A failing `stat` counts as not there, whatever the reason. It follows symbolic links, so a link
// whose target is missing does not exist either.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// A file that cannot be opened reads as an empty text, the same as an empty file. Where the
// difference matters, call `exists` as well.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names in a folder, the runner's passing files beside a document included.
std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no specified order, so they are sorted before being
  // compared.
  std::sort(names.begin(), names.end());
  return names;
}

// The fixed text for no error makes an unexpected success show up as a readable mismatch, with no
// access to an empty optional.
std::string error_text(const std::optional<testrun::SettingFileError>& error) {
  return error ? error->message : std::string("(no error)");
}

// The same for functions that return either a value or an error, such as
// `PrematureExitFile::create` and `ReportFile::open`.
template <class T>
std::string error_text(const testrun::SettingFileValue<T>& value) {
  const auto* error = std::get_if<testrun::SettingFileError>(&value);
  return error != nullptr ? error->message : std::string("(no error)");
}

const std::string no_such_folder = " (No such file or directory (os error 2))";

void marking_creates_and_keeps_contents() {
  const TemporaryFolder folder;
  const std::string kept = folder.file("kept");
  // `mark_file` returns an optional error, so the negation means success. `remove_at_normal_end`
  // and `write_whole` are read the same way below.
  check(!testrun::mark_file("SETTING", kept), "created");
  check(exists(kept) && contents(kept).empty(), "an empty file");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the next line looks at it.
  std::ofstream(kept) << "left alone";
  check(!testrun::mark_file("SETTING", kept), "marked again");
  // Marking a file that is already there must not truncate it.
  check_eq(contents(kept), std::string("left alone"));
  const std::string missing = folder.file("no/such/folder");
  check_eq(error_text(testrun::mark_file("SETTING", missing)),
           "SETTING is `" + missing + "`: its folder cannot be opened" + no_such_folder);
  // The length of 8 keeps the zero byte inside the string: three characters, the zero, four
  // characters. Built without a length, the string would stop at `bad` and name a valid file.
  const std::string nul("bad\0name", 8);
  check_eq(error_text(testrun::mark_file("SETTING", nul)),
           "SETTING is `" + nul + "`: cannot name a file (Invalid argument (os error 22))");
}

void premature_exit_file_lives_until_a_normal_end() {
  const TemporaryFolder folder;
  const std::string marker = folder.file("marker");
  auto created = testrun::PrematureExitFile::create("SETTING", marker);
  check(std::holds_alternative<testrun::PrematureExitFile>(created), "created");
  check(exists(marker), "the file is there while the program runs");
  // A reference, so that both removals below act on the same object and the second one meets the
  // state the first one left.
  auto& premature = std::get<testrun::PrematureExitFile>(created);
  check(!premature.remove_at_normal_end(), "removed");
  check(!exists(marker), "gone after a normal end");
  check(!premature.remove_at_normal_end(), "a second end changes nothing");

  // Without a path there is still an object, whose removal succeeds and does nothing, so a caller
  // needs no separate branch for an unset setting.
  auto without_path = testrun::PrematureExitFile::create("SETTING", std::nullopt);
  check(!std::get<testrun::PrematureExitFile>(without_path).remove_at_normal_end(), "nothing to do");
  const std::string missing = folder.file("no/such/folder");
  check_eq(error_text(testrun::PrematureExitFile::create("SETTING", missing)),
           "SETTING is `" + missing + "`: its folder cannot be opened" + no_such_folder);
}

// Only the file the runner created is removed, and only while it is still that file.
void premature_exit_file_never_removes_what_is_not_its_own() {
  struct Case {
    const char* name;
    bool there_before;        // a file by that name exists when the program starts
    bool replaced_meanwhile;  // something renames a file of its own over the marker
  };
  const Case cases[] = {
      {"existed before", true, false},
      {"replaced during the run", false, true},
  };
  for (const Case& c : cases) {
    const TemporaryFolder folder;
    const std::string marker = folder.file("marker");
    // Written before `create`, so the marker is an older file that the runner finds and does not
    // make.
    if (c.there_before) std::ofstream(marker) << "older";
    auto created = testrun::PrematureExitFile::create("SETTING", marker);
    check(std::holds_alternative<testrun::PrematureExitFile>(created), c.name);
    if (c.replaced_meanwhile) {
      std::ofstream(marker + ".new") << "other";
      // The rename leaves the path the same but puts a different file behind it, so comparing
      // names alone could not tell that the marker is no longer the runner's.
      check(std::rename((marker + ".new").c_str(), marker.c_str()) == 0, c.name);
    }
    // Leaving a foreign file in place counts as success: no error is returned, and the checks
    // below show that the file and its text are still there.
    check(!std::get<testrun::PrematureExitFile>(created).remove_at_normal_end(), c.name);
    check(exists(marker), std::string(c.name) + ": still there");
    check_eq(contents(marker), std::string(c.there_before ? "older" : "other"));
  }
}

void report_file_replaces_an_older_file_whole_at_the_end() {
  const TemporaryFolder folder;
  const std::string path = folder.file("report.xml");
  std::ofstream(path) << "an older and longer document";
  {
    auto opened = testrun::ReportFile::open("SETTING", path);
    check(std::holds_alternative<testrun::ReportFile>(opened), "opened");
    // Opening must leave the older document readable, since the program may stop before it has a
    // new one to write.
    check_eq(contents(path), std::string("an older and longer document"));
    check(!std::get<testrun::ReportFile>(opened).write_whole("<new/>\n"), "written");
    check_eq(contents(path), std::string("<new/>\n"));
    // The listing has one name, so nothing that was used on the way to the new document is left
    // beside it.
    check_eq(folder_names(folder.path()), std::vector<std::string>{"report.xml"});
  }
  // A file that is never written (the program stopped early) leaves the older one as it was.
  { auto dropped = testrun::ReportFile::open("SETTING", path); }
  // The object was opened and destroyed without a write, so the document from the first block must
  // still be whole.
  check_eq(contents(path), std::string("<new/>\n"));
  // A missing file is created at the end, not before.
  const std::string fresh = folder.file("fresh.xml");
  auto opened = testrun::ReportFile::open("SETTING", fresh);
  check(!exists(fresh), "nothing before the end");
  check(!std::get<testrun::ReportFile>(opened).write_whole("<fresh/>"), "written");
  check_eq(contents(fresh), std::string("<fresh/>"));
}

// A relative path means the folder the program was in when the file was opened.
void report_file_keeps_the_folder_it_was_opened_in() {
  const TemporaryFolder started_in;
  const TemporaryFolder moved_to;
  // With a null buffer `getcwd` allocates one of the needed size, an extension to POSIX that
  // common systems provide. The caller has to free it.
  char* const before = ::getcwd(nullptr, 0);
  check(::chdir(started_in.path().c_str()) == 0, "chdir to the first folder");
  auto opened = testrun::ReportFile::open("SETTING", "report.xml");
  // The move comes between opening and writing. If the relative name were resolved at the time of
  // writing, the document would land in this second folder.
  check(::chdir(moved_to.path().c_str()) == 0, "chdir to the second folder");
  check(!std::get<testrun::ReportFile>(opened).write_whole("<doc/>"), "written");
  // The working folder belongs to the whole process, so it is put back before the temporary
  // folders are removed and before other tests use relative paths.
  check(::chdir(before) == 0, "chdir back");
  std::free(before);  // NOLINT(cppcoreguidelines-no-malloc): getcwd's own allocation
  check_eq(contents(started_in.file("report.xml")), std::string("<doc/>"));
  check(!exists(moved_to.file("report.xml")), "nothing where the program moved to");
}

void report_file_errors_name_the_setting_and_the_path() {
  const TemporaryFolder folder;
  ::mkdir(folder.file("sub").c_str(), 0700);
  struct Case {
    std::string path;
    std::string expected;  // after "SETTING is `<path>`: "
  };
  // The rows with a trailing slash and with `sub/..` reach a folder by spellings that do not end
  // in a plain name, and must get the same message as `sub` itself. The empty path is an error too
  // and does not mean an unset setting.
  const Case cases[] = {
      {folder.file("no/such/folder"), "its folder cannot be opened" + no_such_folder},
      {folder.file("sub"), "is a folder (Is a directory (os error 21))"},
      {folder.file("sub/"), "is a folder (Is a directory (os error 21))"},
      {folder.file("sub/.."), "is a folder (Is a directory (os error 21))"},
      {"", "names no file" + no_such_folder},
      {std::string("bad\0name", 8), "cannot name a file (Invalid argument (os error 22))"},
  };
  for (const Case& c : cases) {
    // The path is joined in as a `std::string`, so the row with a zero byte expects that byte
    // inside the message too.
    check_eq(error_text(testrun::ReportFile::open("SETTING", c.path)),
             "SETTING is `" + c.path + "`: " + c.expected);
  }
}

// A test function runs when it has a row here, so a new test needs both the function and its row.
// The name is repeated as text because it is what selection and reports work with.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("a_million_names_fill_a_hundred_shards_evenly",
                       a_million_names_fill_a_hundred_shards_evenly),
    testrun::test_case("file_settings_and_the_filter_are_taken_as_given",
                       file_settings_and_the_filter_are_taken_as_given),
    testrun::test_case("marking_creates_and_keeps_contents", marking_creates_and_keeps_contents),
    testrun::test_case("premature_exit_file_lives_until_a_normal_end",
                       premature_exit_file_lives_until_a_normal_end),
    testrun::test_case("premature_exit_file_never_removes_what_is_not_its_own",
                       premature_exit_file_never_removes_what_is_not_its_own),
    testrun::test_case("report_file_errors_name_the_setting_and_the_path",
                       report_file_errors_name_the_setting_and_the_path),
    testrun::test_case("report_file_keeps_the_folder_it_was_opened_in",
                       report_file_keeps_the_folder_it_was_opened_in),
    testrun::test_case("report_file_replaces_an_older_file_whole_at_the_end",
                       report_file_replaces_an_older_file_whole_at_the_end),
    testrun::test_case("shard_members_by_position", shard_members_by_position),
    testrun::test_case("shard_settings_are_read_together_and_checked",
                       shard_settings_are_read_together_and_checked),
    testrun::test_case("shards_are_taken_after_selection", shards_are_taken_after_selection),
    testrun::test_case("listeners_stop_at_the_first_output_error", listeners_stop_at_the_first_output_error),
    testrun::test_case("listeners_read_summary_outputs_when_either_report_does",
                       listeners_read_summary_outputs_when_either_report_does),
    testrun::test_case("listeners_write_both_reports_as_each_alone",
                       listeners_write_both_reports_as_each_alone),
    testrun::test_case("uneven_counts_differ_by_one", uneven_counts_differ_by_one),
};

}  // namespace

int main() { testrun::run_registry(registry); }
