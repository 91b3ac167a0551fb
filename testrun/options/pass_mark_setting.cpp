/*
 * Reads the pass mark from the environment and accepts it only when its length and every character
 * fit a narrow set.
 */
#include "testrun/options/pass_mark_setting.h"

#include <algorithm>

#include "testrun/core/utf8.h"

namespace testrun {
namespace {

bool mark_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

std::variant<std::optional<std::string>, FatalSettingError> read_pass_mark_setting(const EnvLookup& env) {
  std::optional<std::string> mark = env(env_names::pass_mark);
  if (!mark) return std::optional<std::string>();
  // An empty mark was set but fails here, so it is an error, unlike an absent one.
  if (!mark->empty() && mark->size() <= pass_mark_limit &&
      std::all_of(mark->begin(), mark->end(), mark_character))
    return mark;
  return FatalSettingError{std::string(env_names::pass_mark) + " is `" + decode_utf8_lossy(*mark) +
                           "`, should be 1 to 128 letters, digits, `-` or `_`."};
}

}  // namespace testrun
