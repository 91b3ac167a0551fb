/*
 * Holds the runner's environment settings as one compile-time table and answers lookups from a
 * single reading of them. SettingValues::read asks the given environment for each row's name and
 * stores the answers in an array with one slot per row. The function that lookup returns finds a
 * name's row and gives the answer at the same index, so later changes to the environment do not
 * show through it. A setting needs a row here before a reader can ask for it that way; otherwise
 * the process ends with status 101.
 */
#include "testrun/options/setting_table.h"

#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "testrun/core/fd_write.h"

namespace testrun {
namespace {

using enum SettingSection;

// The array's size is deduced from the rows and also sizes SettingValues::Values, so adding a row
// changes no count elsewhere. The order matters to readers of setting_table, which hands the rows
// out as they stand. The bad value of TEST_TOTAL_SHARDS is refused for its missing partner, so its
// message does not quote the `x`.
constexpr std::array rows{
    SettingRow{"TESTRUN_THREADS", Running, "positive integer", "0",
               "TESTRUN_THREADS is `0`, should be a positive integer."},
    SettingRow{"TESTRUN_NOCAPTURE", Running, "switch", "", ""},
    SettingRow{"TESTRUN_UNSTABLE", Running, "any", "", ""},
    SettingRow{"TESTRUN_SHUFFLE", Running, "switch", "", ""},
    SettingRow{"TESTRUN_SHUFFLE_SEED", Running, "unsigned 64-bit integer", "", ""},
    SettingRow{"TESTRUN_FAIL_IF_NO_TESTS", Running, "switch", "", ""},
    SettingRow{"TESTRUN_MIN_STACK", Running, "bytes; a bad value is ignored", "", ""},
    SettingRow{"TESTRUN_BACKTRACE", Running, "any", "", ""},
    SettingRow{"TESTRUN_LAST_FAILED_ONLY", Running, "switch, with TESTRUN_LAST_RESULTS", "", ""},
    SettingRow{"TESTRUN_RETRIES", Running, "non-negative integer", "x",
               "TESTRUN_RETRIES is `x`, should be a non-negative integer."},
    SettingRow{"TESTRUN_GROUPS", Running, "NAME[/K]=PATTERNS;..., read by the testrun program", "", ""},
    SettingRow{"TESTRUN_TIME_UNIT", TimeThresholds, "WARN_MS,CRITICAL_MS", "", ""},
    SettingRow{"TESTRUN_TIME_INTEGRATION", TimeThresholds, "WARN_MS,CRITICAL_MS", "", ""},
    SettingRow{"TESTRUN_TIME_DOC", TimeThresholds, "WARN_MS,CRITICAL_MS", "", ""},
    SettingRow{"TESTRUN_ISOLATION", Isolation, "`thread`, `process` or `worker`", "x",
               "TESTRUN_ISOLATION is `x`, should be `thread`, `process` or `worker`."},
    SettingRow{"TESTRUN_TIMEOUT", Isolation, "seconds, 0 < t <= 86400", "0",
               "TESTRUN_TIMEOUT is `0`, should be a positive number of seconds (at most 86400)."},
    SettingRow{"TESTRUN_PROCESS_START", Isolation, "`fork` or `spawn`", "x",
               "TESTRUN_PROCESS_START is `x`, should be `fork` or `spawn`."},
    SettingRow{"TESTRUN_TRACE", Files, "a path ending in `.json` or `.svg`", "x.txt",
               "TESTRUN_TRACE is `x.txt`, should be a path ending in `.json` or `.svg`."},
    SettingRow{"TESTRUN_JSON", Files, "a path; empty: none", "", ""},
    SettingRow{"TESTRUN_LAST_RESULTS", Files, "a path; empty: none", "", ""},
    SettingRow{"TESTRUN_HTML", Files, "a path ending in `.html` or `.htm`", "x.txt",
               "TESTRUN_HTML is `x.txt`, should be a path ending in `.html` or `.htm`."},
    SettingRow{"TEST_TOTAL_SHARDS", BuildSystems, "positive integer, with TEST_SHARD_INDEX", "x",
               "TEST_TOTAL_SHARDS is set without TEST_SHARD_INDEX; set both or neither."},
    SettingRow{"TEST_SHARD_INDEX", BuildSystems, "non-negative integer below TEST_TOTAL_SHARDS", "", ""},
    SettingRow{"TEST_SHARD_STATUS_FILE", BuildSystems, "a path", "", ""},
    SettingRow{"XML_OUTPUT_FILE", BuildSystems, "a path", "", ""},
    SettingRow{"TESTBRIDGE_TEST_ONLY", BuildSystems, "a filter", "", ""},
    SettingRow{"TEST_PREMATURE_EXIT_FILE", BuildSystems, "a path", "", ""},
    SettingRow{"TERM", Terminal, "a terminal's name", "", ""},
    SettingRow{"TERMINFO", Terminal, "a folder", "", ""},
    SettingRow{"TERMINFO_DIRS", Terminal, "folders separated by `:`", "", ""},
    SettingRow{"HOME", Terminal, "a folder", "", ""},
    SettingRow{"MSYSCON", Terminal, "`mintty.exe`", "", ""},
    SettingRow{"TESTRUN_ISOLATED_TEST", Internal, "a test's exact name", "", ""},
    SettingRow{"TESTRUN_ISOLATED_RESULT_FD", Internal, "a descriptor", "", ""},
    SettingRow{"TESTRUN_ISOLATED_PARENT", Internal, "a process id", "", ""},
    SettingRow{"TESTRUN_ISOLATED_HINT_SHOWN", Internal, "`1`", "", ""},
    SettingRow{"TESTRUN_ISOLATED_SPAWNER", Internal, "a descriptor", "", ""},
};

}  // namespace

// The rows have static storage, so this span and the pointers from find_setting_row stay valid for
// the whole run.
std::span<const SettingRow> setting_table() { return rows; }

const SettingRow* find_setting_row(std::string_view name) {
  for (const SettingRow& row : rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// Slot i belongs to rows[i]. An empty optional records that the environment gave nothing for that
// name, which stays distinct from an empty string.
struct SettingValues::Values {
  std::array<std::optional<std::string>, rows.size()> values;
};

SettingValues SettingValues::read(const EnvLookup& environment) {
  auto values = std::make_shared<Values>();
  for (std::size_t i = 0; i < rows.size(); ++i) values->values[i] = environment(rows[i].name);
  return SettingValues(std::move(values));
}

EnvLookup SettingValues::lookup() const {
  // Capturing the shared pointer by value keeps the values alive after the SettingValues object is
  // gone; copies of the function share them.
  return [values = values_](std::string_view name) -> std::optional<std::string> {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].name == name) return values->values[i];
    }
    // Reached when no row matched: TESTRUN_THREAD, one letter short of TESTRUN_THREADS, ends here
    // instead of passing for an unset setting.
    const std::string message =
        "testrun: the setting " + std::string(name) + " has no row in the setting table\n";
    (void)write_all(STDERR_FILENO, message);
    // _exit runs no exit handlers and flushes no stdio buffers; the message went straight to the
    // descriptor, so it is not lost.
    _exit(101);
  };
}

}  // namespace testrun
