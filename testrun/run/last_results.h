#pragma once
// IWYU pragma: private
// The results of an earlier run, read back from its JSON lines or its JUnit document:
// which tests failed there and how long each took. A later run puts those failures
// first (or runs only them) and cuts its shards by those times.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "testrun/core/environment.h"
#include "testrun/core/setting_path.h"

namespace testrun {

namespace env_names {
inline constexpr const char* last_results = "TESTRUN_LAST_RESULTS";
inline constexpr const char* last_failed_only = "TESTRUN_LAST_FAILED_ONLY";
}  // namespace env_names

struct LastResults {
  // The names under which each test of the file may be known (a JUnit test case is
  // known by its name alone and by its class and name joined by "." or "::").
  std::set<std::string, std::less<>> failed;
  std::map<std::string, std::int64_t, std::less<>> nanoseconds;  // a test's time there

  bool has_failed(std::string_view name) const { return failed.find(name) != failed.end(); }
  std::optional<std::int64_t> time_of(std::string_view name) const;
};

// What the run does with an earlier run's results.
struct LastResultsOrder {
  LastResults results;
  bool only_failed = false;  // run only the tests that failed there
};

// Why a text is not a results file, for the error line.
struct NotResults {
  std::string what;
};

// Reads JSON lines (a line that is not a whole object is passed over) or a JUnit
// document (test cases with `<failure>` or `<error>` children failed); a text that
// is neither, or that holds no test results at all, is refused.
std::variant<LastResults, NotResults> parse_last_results(std::string_view text);

// Reads the file that `setting` names; a file that cannot be read or is not a
// results file is an error naming the setting and the path.
SettingFileValue<LastResults> read_last_results(std::string_view setting, const std::string& path);

// The earlier run's results that TESTRUN_LAST_RESULTS names, and whether
// TESTRUN_LAST_FAILED_ONLY asks for its failures alone: nothing when the setting is
// unset or empty, an error when its file cannot be read as results.
SettingFileValue<std::optional<LastResultsOrder>> read_last_results_setting(const EnvLookup& env);

}  // namespace testrun
