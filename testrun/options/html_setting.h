#pragma once
// IWYU pragma: private
// The page setting: where to write a self-contained HTML page about the run.

#include <optional>
#include <string>
#include <variant>

#include "testrun/core/environment.h"
#include "testrun/options/parse_errors.h"

namespace testrun {

namespace env_names {
inline constexpr const char* html = "TESTRUN_HTML";
}  // namespace env_names

// The page setting's path (bytes as given), which must end in ".html" or ".htm";
// nothing when the setting is absent or empty. Any other ending is a fatal setting error.
std::variant<std::optional<std::string>, FatalSettingError> read_html_setting(const EnvLookup& env);

}  // namespace testrun
