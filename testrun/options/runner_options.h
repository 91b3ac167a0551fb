#pragma once
// IWYU pragma: private
// RunnerOptions: the runner's options, read once from the command line and environment.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testrun/core/descriptor.h"

namespace testrun {

enum class IgnoredTests { Skip, Include, Only };
enum class ColorChoice { Auto, Always, Never };
enum class OutputFormat { Pretty, Terse, Json, Junit };

// Execution-time limits of one test kind; a time reaches a limit when it is >= it.
struct TimeThreshold {
  std::chrono::nanoseconds warn;
  std::chrono::nanoseconds critical;
};

struct TimeOptions {
  bool ensure_time = false;
  TimeThreshold unit{std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
  TimeThreshold integration{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  TimeThreshold doc{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};

  // The threshold for a test kind; unclassified tests use 60 s and 120 s.
  TimeThreshold threshold_for(TestKind kind) const;
};

struct RunnerOptions {
  bool list = false;
  std::vector<std::string> filters;
  bool exact = false;
  std::vector<std::string> skip;
  IgnoredTests ignored_tests = IgnoredTests::Skip;
  bool run_tests = true;
  bool run_benchmarks = false;
  bool force_run_in_process = false;
  bool exclude_expected_failure = false;
  bool fail_fast = false;
  std::optional<std::string> logfile;  // a path, bytes as given
  bool no_capture = false;
  bool show_output = false;
  ColorChoice color = ColorChoice::Auto;
  OutputFormat format = OutputFormat::Pretty;
  std::optional<std::size_t> test_threads;  // never 0
  bool shuffle = false;
  std::optional<std::uint64_t> shuffle_seed;
  std::optional<TimeOptions> time_options;
};

// Names of the environment settings the runner reads.
namespace env_names {
inline constexpr const char* no_capture = "TESTRUN_NOCAPTURE";
inline constexpr const char* threads = "TESTRUN_THREADS";
inline constexpr const char* shuffle = "TESTRUN_SHUFFLE";
inline constexpr const char* shuffle_seed = "TESTRUN_SHUFFLE_SEED";
inline constexpr const char* time_unit = "TESTRUN_TIME_UNIT";
inline constexpr const char* time_integration = "TESTRUN_TIME_INTEGRATION";
inline constexpr const char* time_doc = "TESTRUN_TIME_DOC";
inline constexpr const char* unstable = "TESTRUN_UNSTABLE";
inline constexpr const char* min_stack = "TESTRUN_MIN_STACK";
inline constexpr const char* backtrace = "TESTRUN_BACKTRACE";
}  // namespace env_names

}  // namespace testrun
