#pragma once
// IWYU pragma: private
// Where each test runs (a thread of this process, a child process of its own, or a
// thread of a worker process that runs one test after another) and the hard time-out after which a test is
// given up, both read from the environment when a run starts.

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "testrun/core/environment.h"
#include "testrun/options/parse_errors.h"

namespace testrun {

namespace env_names {
inline constexpr const char* isolation = "TESTRUN_ISOLATION";
inline constexpr const char* timeout = "TESTRUN_TIMEOUT";
inline constexpr const char* process_start = "TESTRUN_PROCESS_START";
}  // namespace env_names

enum class Isolation { Thread, Process, Worker };

// How a test process (or a worker process) starts: forked from a helper process started with the run
// (the default), or spawned afresh from the program file.
enum class ProcessStart { Fork, Spawn };

// A time-out in seconds as given (a positive decimal number), with the text that
// failure messages show: "timed out after <shown> s".
struct HardTimeout {
  std::chrono::nanoseconds limit;
  std::string shown;

  std::string failure_message() const { return "timed out after " + shown + " s"; }
};

struct IsolationSettings {
  Isolation isolation = Isolation::Thread;
  std::optional<HardTimeout> timeout;
  ProcessStart process_start = ProcessStart::Fork;
};

// The isolation setting ("thread", the default, "process" or "worker"), the time-out
// setting (absent, or a positive number of seconds with an optional fraction) and
// the process start setting ("fork", the default, or "spawn"). Any other value is a
// fatal setting error.
std::variant<IsolationSettings, FatalSettingError> read_isolation_settings(const EnvLookup& env);

// A test's own hard time-out of `milliseconds` (at least 1), shown in seconds as the
// run's is ("0.3" for 300).
HardTimeout timeout_of_milliseconds(unsigned milliseconds);

// The hard time-out that holds for a test whose own is `own_milliseconds` (0: it has
// none): its own, else the run's `run` (or none). The limit alone is read for every
// test; the text only for one that timed out.
std::optional<std::chrono::nanoseconds> test_timeout_limit(const std::optional<HardTimeout>& run,
                                                           unsigned own_milliseconds);
std::string test_timeout_message(const std::optional<HardTimeout>& run, unsigned own_milliseconds);

// The time-out text as a number of seconds: decimal digits with one optional leading
// "+" and an optional fraction (".5", "2.", "0.25"); nothing when it is not such a
// number, is zero, or is longer than a day.
std::optional<HardTimeout> parse_timeout_seconds(std::string_view text);

}  // namespace testrun
