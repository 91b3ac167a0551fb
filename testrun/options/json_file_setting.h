#pragma once
// IWYU pragma: private
// The JSON file setting: where a run's JSON lines go too, whatever the console shows.

#include <optional>
#include <string>

#include "testrun/core/environment.h"

namespace testrun {

namespace env_names {
inline constexpr const char* json_file = "TESTRUN_JSON";
}  // namespace env_names

// The path of TESTRUN_JSON, taken byte for byte; nothing when it is absent or empty.
inline std::optional<std::string> read_json_file_setting(const EnvLookup& env) {
  std::optional<std::string> path = env(env_names::json_file);
  if (path && path->empty()) return std::nullopt;
  return path;
}

}  // namespace testrun
