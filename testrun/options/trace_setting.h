#pragma once
// IWYU pragma: private
// The trace setting: where to write a timeline of the run, and in which form.

#include <optional>
#include <string>
#include <variant>

#include "testrun/core/environment.h"
#include "testrun/options/parse_errors.h"

namespace testrun {

namespace env_names {
inline constexpr const char* trace = "TESTRUN_TRACE";
}  // namespace env_names

// JSON trace events for trace viewers, or an SVG picture.
enum class TraceForm { Json, Svg };

struct TraceTarget {
  std::string path;  // bytes as given
  TraceForm form;
};

// The trace setting's path, its form chosen by its ending (".json" or ".svg"); nothing
// when the setting is absent or empty. Any other ending is a fatal setting error.
std::variant<std::optional<TraceTarget>, FatalSettingError> read_trace_setting(const EnvLookup& env);

}  // namespace testrun
