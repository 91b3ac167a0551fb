/*
 * Turns the retries setting into a count: an unset setting, or one present_setting does not accept
 * as text, gives 0, and text that parse_decimal cannot turn into a std::size_t becomes a fatal
 * error quoting it.
 */
#include "testrun/options/retry_setting.h"

#include <optional>
#include <string>

#include "testrun/options/number_parse.h"
#include "testrun/options/settings.h"

namespace testrun {

std::variant<std::size_t, FatalSettingError> read_retries_setting(const EnvLookup& env) {
  const std::optional<std::string> value = present_setting(env, env_names::retries);
  if (!value) return std::size_t{0};
  const auto number = parse_decimal<std::size_t>(*value);
  if (const std::size_t* count = std::get_if<std::size_t>(&number)) return *count;
  return FatalSettingError{std::string(env_names::retries) + " is `" + *value +
                           "`, should be a non-negative integer."};
}

}  // namespace testrun
