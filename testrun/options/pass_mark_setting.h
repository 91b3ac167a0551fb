#pragma once
// IWYU pragma: private
// The pass-mark setting: a text that a run which succeeded writes as the program's
// very last output, so that a harness which judges by output (CTest's
// PASS_REGULAR_EXPRESSION) can tell a real pass from a process ended early with
// status 0 (a test that called _exit(0)).

#include <optional>
#include <string>
#include <variant>

#include "testrun/core/environment.h"
#include "testrun/options/parse_errors.h"

namespace testrun {

namespace env_names {
inline constexpr const char* pass_mark = "TESTRUN_PASS_MARK";
}  // namespace env_names

// The longest mark accepted.
inline constexpr std::size_t pass_mark_limit = 128;

// The mark: nothing when the setting is absent; 1 to 128 letters, digits, '-' or
// '_' when given; anything else is a fatal setting error.
std::variant<std::optional<std::string>, FatalSettingError> read_pass_mark_setting(const EnvLookup& env);

}  // namespace testrun
