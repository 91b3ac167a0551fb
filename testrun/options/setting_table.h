#pragma once
// IWYU pragma: private
// The environment settings, in one table: each setting's name, the section of the
// reference that lists it, how its value is read, and a bad value with the error it
// gets. The run reads every setting of the table once, as it starts (SettingValues);
// the readers of options/ take their values from that reading, and a name outside
// the table is never read. The documentation check compares the table with the
// reference's lists, and the bad values with what the program says about them.

#include <memory>
#include <span>
#include <string_view>

#include "testrun/core/environment.h"

namespace testrun {

namespace env_names {
inline constexpr const char* fail_if_no_tests = "TESTRUN_FAIL_IF_NO_TESTS";
}  // namespace env_names

// Where the reference lists a setting; Internal ones are the runner's own messages
// to the processes it starts, listed under their own heading.
enum class SettingSection { Running, TimeThresholds, Isolation, Files, BuildSystems, Terminal, Internal };

struct SettingRow {
  std::string_view name;
  SettingSection section;
  std::string_view value;  // how the value is read, in the reference's words
  // A value that is refused, and the message of the fatal error it gets (both empty
  // for a setting that refuses nothing or whose errors come only with other settings).
  std::string_view bad_value;
  std::string_view bad_value_error;
};

// Every setting the runner reads, in the reference's order.
std::span<const SettingRow> setting_table();

// The row of `name`, or null.
const SettingRow* find_setting_row(std::string_view name);

// The settings of the table as the environment held them when they were read, once.
class SettingValues {
 public:
  // Reads every setting of the table from `environment`.
  static SettingValues read(const EnvLookup& environment);

  // A lookup over the values read. A name that has no row in the table is a mistake
  // in the runner: it ends the program with a message naming it.
  EnvLookup lookup() const;

 private:
  struct Values;
  explicit SettingValues(std::shared_ptr<const Values> values) : values_(std::move(values)) {}

  std::shared_ptr<const Values> values_;
};

}  // namespace testrun
