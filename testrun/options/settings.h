#pragma once
// IWYU pragma: private
// Reading the runner's environment settings.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "testrun/core/environment.h"
#include "testrun/options/parse_errors.h"
#include "testrun/options/runner_options.h"

namespace testrun {

// A setting's value when it is set and valid UTF-8 text; nothing otherwise.
std::optional<std::string> present_setting(const EnvLookup& env, std::string_view name);

// True when an on/off setting is present with any value other than exactly "0".
bool switch_setting_on(const EnvLookup& env, std::string_view name);

// The threshold in the setting `name` ("WARN_MS,CRITICAL_MS"), or `fallback` when the
// setting is not present.
std::variant<TimeThreshold, FatalSettingError> read_time_threshold(const EnvLookup& env,
                                                                   std::string_view name,
                                                                   TimeThreshold fallback);

// Time options with the unit, integration and doc thresholds read from their settings in that order.
std::variant<TimeOptions, FatalSettingError> read_time_options(bool ensure_time, const EnvLookup& env);

}  // namespace testrun
