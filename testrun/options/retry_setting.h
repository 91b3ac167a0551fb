#pragma once
// IWYU pragma: private
// How many more times a failed test runs: the retries setting.

#include <cstddef>
#include <variant>

#include "testrun/core/environment.h"
#include "testrun/options/parse_errors.h"

namespace testrun {

namespace env_names {
inline constexpr const char* retries = "TESTRUN_RETRIES";
}  // namespace env_names

// The retries setting as a non-negative integer; 0 (no test runs again) when it is
// not set.
std::variant<std::size_t, FatalSettingError> read_retries_setting(const EnvLookup& env);

}  // namespace testrun
