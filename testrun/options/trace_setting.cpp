/*
 * Reads the trace path from the environment and picks the output form from its ending.
 */
#include "testrun/options/trace_setting.h"

#include <string_view>

#include "testrun/core/utf8.h"

namespace testrun {
namespace {

// The size test must come first, since the subtraction would wrap around for a text shorter than
// the ending.
bool ends_with(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

}  // namespace

std::variant<std::optional<TraceTarget>, FatalSettingError> read_trace_setting(const EnvLookup& env) {
  // A path is bytes; it need not be UTF-8.
  std::optional<std::string> path = env(env_names::trace);
  if (!path || path->empty()) return std::optional<TraceTarget>();
  // The ending is matched case-sensitively, so "run.JSON" is refused, while ".json" alone is
  // accepted.
  if (ends_with(*path, ".json"))
    return std::optional<TraceTarget>(TraceTarget{std::move(*path), TraceForm::Json});
  if (ends_with(*path, ".svg"))
    return std::optional<TraceTarget>(TraceTarget{std::move(*path), TraceForm::Svg});
  return FatalSettingError{std::string(env_names::trace) + " is `" + decode_utf8_lossy(*path) +
                           "`, should be a path ending in `.json` or `.svg`."};
}

}  // namespace testrun
