// Tests of the reports' number formats, name piece, coloured words and the log file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/reports/log_file.h"
#include "testrun/reports/report_text.h"
#include "testrun/run/entry.h"
#include "tests/unit/support/recording_output.h"

namespace {

using namespace std::chrono_literals;
using testrun::check;
using testrun::check_eq;
using testrun::TestDescriptor;

// Sets the name and leaves the other fields at their defaults, so a test changes just what its
// case is about.
TestDescriptor named(std::string_view name) {
  TestDescriptor d;
  d.name = name;
  return d;
}

void formats_execution_times() {
  // One time with both its texts: three decimals for a test, two for a suite.
  struct Case {
    std::chrono::nanoseconds time;
    const char* test_text;
    const char* suite_text;
  };
  // The times are rounded, not cut: 2.0006 s gives 2.001 for a test but 2.00 for a suite, and
  // 3.999999999 s carries into the seconds as 4.000. Small times vanish in the suite format, 4 ms
  // being 0.00. Long ones stay in seconds without group commas, so 3725 s is not turned into
  // minutes.
  const Case cases[] = {
      {0ns, "0.000s", "0.00s"},
      {4ms, "0.004s", "0.00s"},
      {20ms, "0.020s", "0.02s"},
      {1250ms, "1.250s", "1.25s"},
      {2'000'600'000ns, "2.001s", "2.00s"},
      {3'456'000'000ns, "3.456s", "3.46s"},
      {3'999'999'999ns, "4.000s", "4.00s"},
      {3725s, "3725.000s", "3725.00s"},
  };
  for (const Case& c : cases) {
    check_eq(testrun::test_time_text(c.time), std::string(c.test_text));
    check_eq(testrun::suite_time_text(c.time), std::string(c.suite_text));
  }
}

void formats_thousands_groups() {
  struct Case {
    double value;
    const char* text;
  };
  // The first comma appears at 1000, and 999.25 has none. 1234567.891 is split from the right into
  // 1, 234 and 567 and keeps two rounded decimals, .89.
  const Case cases[] = {
      {0, "0.00"},
      {5.5, "5.50"},
      {999.25, "999.25"},
      {1000, "1,000.00"},
      {1005.5, "1,005.50"},
      {1234567.891, "1,234,567.89"},
      {2000000.5, "2,000,000.50"},
      {1e9, "1,000,000,000.00"},
      {12345678901.25, "12,345,678,901.25"},
      // Rounding to two decimals carries into the groups before them.
      {999999.999, "1,000,000.00"},
      {999.999, "1,000.00"},
  };
  for (const Case& c : cases) check_eq(testrun::thousands_text(c.value), std::string(c.text));
}

void formats_samples_text() {
  struct Case {
    testrun::BenchSamples samples;
    const char* text;
  };
  // The first number is padded on the left to 14 characters: "1,234.50" has 8 and gets 6 spaces,
  // "5.50" has 4 and gets 10. The third case is 16 characters long and is not cut. The number
  // after +/- is not padded, and the MB/s part is left out when the last field is 0.
  const Case cases[] = {
      {{1234.5, 10, 0, 0}, "      1,234.50 ns/iter (+/- 10.00)"},
      {{5.5, 0.25, 0, 25}, "          5.50 ns/iter (+/- 0.25) = 25 MB/s"},
      {{1234567890.5, 1500, 0, 0}, "1,234,567,890.50 ns/iter (+/- 1,500.00)"},
  };
  for (const Case& c : cases) check_eq(testrun::samples_text(c.samples), std::string(c.text));
}

void forms_test_name_piece() {
  TestDescriptor plain = named("alpha");
  TestDescriptor should_panic = named("alpha");
  should_panic.expected_failure = testrun::ExpectFailureContaining{"boom"};
  // A copy of the one above, so ignore is the sole difference and must be what drops " - should
  // panic".
  TestDescriptor ignored_should_panic = should_panic;
  ignored_should_panic.ignore = true;
  // Has both build flags set: the expected failure decides the text, so the piece says "compile
  // fail" and not just "compile".
  TestDescriptor compile_fail = named("alpha");
  compile_fail.expects_build_failure = true;
  compile_fail.build_only = true;
  TestDescriptor compile = named("alpha");
  compile.build_only = true;
  TestDescriptor bench = named("bench");
  bench.name_padding = testrun::NamePadding::PadOnRight;
  TestDescriptor long_bench = named("long_bench_name");
  long_bench.name_padding = testrun::NamePadding::PadOnRight;

  struct Case {
    const TestDescriptor* descriptor;
    const char* piece;
  };
  const Case cases[] = {
      {&plain, "test alpha ... "},
      {&should_panic, "test alpha - should panic ... "},
      {&ignored_should_panic, "test alpha ... "},
      {&compile_fail, "test alpha - compile fail ... "},
      {&compile, "test alpha - compile ... "},
      {&bench, "test bench      ... "},
      {&long_bench, "test long_bench_name ... "},
  };
  for (const Case& c : cases) {
    // The width of 10 matters just for the padded names: "bench" gets 5 spaces, while
    // "long_bench_name" has 15 characters and stays whole. "alpha" is shorter than 10 too but has
    // no padding set, so it gets none.
    check_eq(testrun::test_name_piece(*c.descriptor, 10), std::string(c.piece));
  }
}

void writes_coloured_word_only_when_asked_and_able() {
  struct Case {
    bool can_colour;
    bool use_colour;
    const char* written;
  };
  // Colour needs both the output's ability and the caller's wish; with either missing the plain
  // word is written. The bar at the end marks a flush, which each case expects exactly once.
  const Case cases[] = {
      {true, true, "{fg:2}ok{reset}|"},
      {false, true, "ok|"},
      {true, false, "ok|"},
  };
  for (const Case& c : cases) {
    testsupport::RecordingOutput output(c.can_colour);
    check(testrun::write_coloured(output, "ok", testrun::colour::green, c.use_colour).ok(), "write succeeds");
    check_eq(output.text_with_flushes(), std::string(c.written));
  }
}

// A temporary folder, removed with its files at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the chosen name over the X characters in place, so it needs a string of its
    // own that it may change. Each object gets a new folder, so tests running at the same time do
    // not share files.
    std::string pattern = "/tmp/report_text_tests.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) testrun::fail("cannot create a temporary folder");
    path_ = pattern;
  }
  ~TempFolder() {
    // The files go first, since rmdir removes only an empty folder. Unlinking a file that was
    // never created just fails, which does no harm. A file that was not named through file() would
    // keep the folder from being removed.
    for (const std::string& file : files_) ::unlink(file.c_str());
    ::rmdir(path_.c_str());
  }
  // A copy would remove the same folder a second time, possibly while the other object still uses
  // it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Notes the path for removal but creates nothing. The result is a copy, because a reference into
  // the vector would not survive its next growth.
  std::string file(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// Binary mode and stream buffer iterators keep each byte, spaces and line breaks included. A file
// that cannot be opened reads as empty text.
std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

testrun::LogFile create_log(const std::string& path) {
  auto created = testrun::LogFile::create(path);
  if (auto* error = std::get_if<testrun::IoError>(&created)) testrun::fail(error->description);
  // std::get gives a reference into the local variant, so without the move the return would ask
  // for a copy.
  return std::move(std::get<testrun::LogFile>(created));
}

void log_file_holds_one_line_per_result() {
  // Declared before the log, so it is destroyed after it: the log file goes first and then its
  // folder.
  TempFolder folder;
  const std::string path = folder.file("run.log");
  { std::ofstream(path) << "old contents that must go\n"; }
  // The file already has a line in it, so the comparison at the end also shows that creating a log
  // empties an existing file.
  testrun::LogFile log = create_log(path);

  TestDescriptor with_message = named("skipped");
  with_message.ignore_message = "slow";
  struct Case {
    TestDescriptor descriptor;
    testrun::TestOutcome outcome;
    // Without a time the line ends at the name, with no angle brackets.
    std::optional<std::chrono::nanoseconds> exec_time;
  };
  const Case cases[] = {
      {named("a"), testrun::outcome::Ok{}, std::nullopt},
      {named("b"), testrun::outcome::Ok{}, 4ms},
      {named("c"), testrun::outcome::Failed{}, std::nullopt},
      {named("d"), testrun::outcome::FailedWithMessage{"boom"}, 1250ms},
      {named("e"), testrun::outcome::Ignored{}, std::nullopt},
      {with_message, testrun::outcome::Ignored{}, std::nullopt},
      {named("f"), testrun::outcome::TimeLimitExceeded{}, 2s},
      {named("g"), testrun::outcome::Measured{{1234.5, 10, 0, 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    testrun::FinishedTest finished;
    finished.descriptor = c.descriptor;
    finished.outcome = c.outcome;
    finished.exec_time = c.exec_time;
    check(log.write_result(finished).ok(), "log write succeeds");
  }
  // Read while the log is still open, so each write must have reached the file by the time it
  // returned. A message comes before the name and the time after it: "boom" at 1250 ms gives
  // "failed: boom d <1.250s>".
  check_eq(file_contents(path), std::string("ok a\n"
                                            "ok b <0.004s>\n"
                                            "failed c\n"
                                            "failed: boom d <1.250s>\n"
                                            "ignored e\n"
                                            "ignored: slow skipped\n"
                                            "failed (time limit exceeded) f <2.000s>\n"
                                            "      1,234.50 ns/iter (+/- 10.00) g\n"));
}

void log_file_holds_listing_lines() {
  TempFolder folder;
  const std::string path = folder.file("list.log");
  {
    testrun::LogFile log = create_log(path);
    check(log.write_listed("test", "parse_a").ok(), "first line written");
    // The second line goes through the moved log and must follow the first, so the move may
    // neither empty the file nor start again at its beginning. Both objects are gone at the end of
    // the block, before the file is read.
    testrun::LogFile moved = std::move(log);
    check(moved.write_listed("benchmark", "bench_b").ok(), "second line written");
  }
  check_eq(file_contents(path), std::string("test parse_a\nbenchmark bench_b\n"));
}

void log_file_creation_reports_missing_folder() {
  TempFolder folder;
  // Built from path() and not from file(), as no file is expected to come of it. The folder
  // "missing" does not exist, and the exact text below shows that it is not created on the way.
  auto created = testrun::LogFile::create(folder.path() + "/missing/run.log");
  const auto* error = std::get_if<testrun::IoError>(&created);
  // Comes before the error is dereferenced, which would be a null pointer if the creation had
  // succeeded.
  check(error != nullptr, "creation fails");
  check_eq(error->description, std::string("No such file or directory (os error 2)"));
}

// The entries stand in name order; a new test must be added here, or main() does not run it.
const TestDescriptor registry[] = {
    testrun::test_case("formats_execution_times", formats_execution_times),
    testrun::test_case("formats_samples_text", formats_samples_text),
    testrun::test_case("formats_thousands_groups", formats_thousands_groups),
    testrun::test_case("forms_test_name_piece", forms_test_name_piece),
    testrun::test_case("log_file_creation_reports_missing_folder", log_file_creation_reports_missing_folder),
    testrun::test_case("log_file_holds_listing_lines", log_file_holds_listing_lines),
    testrun::test_case("log_file_holds_one_line_per_result", log_file_holds_one_line_per_result),
    testrun::test_case("writes_coloured_word_only_when_asked_and_able",
                       writes_coloured_word_only_when_asked_and_able),
};

}  // namespace

int main() { testrun::run_registry(registry); }
