/*
 * Reads environment settings through the given lookup and turns them into text, switches or time
 * limits. The other readers go through present_setting, so a value that is not valid UTF-8 acts as
 * if it were absent. read_time_options calls read_time_threshold for three test kinds in turn, and
 * the first bad value ends it with a fatal error.
 */
#include "testrun/options/settings.h"

#include <chrono>
#include <cstdint>

#include "testrun/core/utf8.h"
#include "testrun/options/number_parse.h"

namespace testrun {
namespace {

// Milliseconds as a duration, saturating where nanoseconds cannot hold them.
std::chrono::nanoseconds milliseconds_saturating(std::uint64_t ms) {
  // With a 64-bit nanosecond count this is 9,223,372,036,854 ms, about 292 years; converting
  // anything larger would overflow the signed count.
  constexpr auto most = static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count() / 1'000'000);
  if (ms > most) return std::chrono::nanoseconds::max();
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
}

}  // namespace

std::optional<std::string> present_setting(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> value = env(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

bool switch_setting_on(const EnvLookup& env, std::string_view name) {
  const std::optional<std::string> value = present_setting(env, name);
  // Absent means off, but an empty value, "false" or "00" means on.
  return value && *value != "0";
}

std::variant<TimeThreshold, FatalSettingError> read_time_threshold(const EnvLookup& env,
                                                                   std::string_view name,
                                                                   TimeThreshold fallback) {
  const std::optional<std::string> value = present_setting(env, name);
  if (!value) return fallback;
  // Only the first comma splits: "1,2,3" gives "1" and "2,3", and the second part then fails as a
  // number.
  const std::size_t comma = value->find(',');
  if (comma == std::string::npos) {
    return FatalSettingError{"Duration variable " + std::string(name) +
                             " expected to have 2 numbers separated by comma, but got " + *value};
  }
  const std::string_view parts[2] = {std::string_view(*value).substr(0, comma),
                                     std::string_view(*value).substr(comma + 1)};
  std::uint64_t milliseconds[2] = {};
  for (int i = 0; i < 2; ++i) {
    const auto number = parse_decimal<std::uint64_t>(parts[i]);
    const std::uint64_t* parsed = std::get_if<std::uint64_t>(&number);
    if (parsed == nullptr) {
      return FatalSettingError{"Duration value in variable " + std::string(name) +
                               " is expected to be a number, but got " + std::string(parts[i])};
    }
    milliseconds[i] = *parsed;
  }
  // Equal times are allowed. The raw numbers are compared because saturation could make two
  // different large values equal.
  if (milliseconds[0] > milliseconds[1]) {
    return FatalSettingError{"Test execution warn time should be less or equal to the critical time"};
  }
  return TimeThreshold{milliseconds_saturating(milliseconds[0]), milliseconds_saturating(milliseconds[1])};
}

std::variant<TimeOptions, FatalSettingError> read_time_options(bool ensure_time, const EnvLookup& env) {
  TimeOptions options;
  options.ensure_time = ensure_time;
  const std::pair<const char*, TimeThreshold*> thresholds[] = {
      {env_names::time_unit, &options.unit},
      {env_names::time_integration, &options.integration},
      {env_names::time_doc, &options.doc},
  };
  for (const auto& [name, threshold] : thresholds) {
    // The member's default serves as the fallback, so an absent setting leaves that threshold
    // unchanged.
    auto read = read_time_threshold(env, name, *threshold);
    if (auto* error = std::get_if<FatalSettingError>(&read)) return std::move(*error);
    *threshold = std::get<TimeThreshold>(read);
  }
  return options;
}

}  // namespace testrun
