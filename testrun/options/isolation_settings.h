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

// The time-out text as a number of seconds: decimal digits with one optional leading
// "+" and an optional fraction (".5", "2.", "0.25"); nothing when it is not such a
// number, is zero, or is longer than a day.
std::optional<HardTimeout> parse_timeout_seconds(std::string_view text);

}  // namespace testrun
