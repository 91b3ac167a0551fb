/*
 * Reads the path of the HTML page from the environment and judges it by its ending alone, with
 * case respected, so "a.HTML" is refused.
 */
#include "testrun/options/html_setting.h"

#include <string_view>

#include "testrun/core/utf8.h"

namespace testrun {
namespace {

bool ends_with(std::string_view text, std::string_view ending) {
  // The size test comes first because the subtraction would wrap round for a shorter text.
  return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

}  // namespace

std::variant<std::optional<std::string>, FatalSettingError> read_html_setting(const EnvLookup& env) {
  // A path is bytes; it need not be UTF-8.
  std::optional<std::string> path = env(env_names::html);
  if (!path || path->empty()) return std::optional<std::string>();
  if (ends_with(*path, ".html") || ends_with(*path, ".htm"))
    return std::optional<std::string>(std::move(*path));
  // Only the message uses the decoded form.
  return FatalSettingError{std::string(env_names::html) + " is `" + decode_utf8_lossy(*path) +
                           "`, should be a path ending in `.html` or `.htm`."};
}

}  // namespace testrun
