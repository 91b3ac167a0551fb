#include "testrun/options/isolation_settings.h"

#include <cstdint>

#include "testrun/options/settings.h"

namespace testrun {
namespace {

constexpr std::uint64_t longest_timeout_seconds = std::uint64_t{24} * 60 * 60;
constexpr std::size_t fraction_digits_kept = 9;  // nanoseconds

bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A setting with two values: false for `usual` (also when absent), true for `other`;
// any other value is a fatal setting error.
std::variant<bool, FatalSettingError> read_either(const EnvLookup& env, const char* name,
                                                  std::string_view usual, std::string_view other) {
  std::string expected = ", should be `";
  expected += usual;
  expected += "` or `";
  expected += other;
  expected += "`.";
  if (const std::optional<std::string> value = present_setting(env, name)) {
    if (*value == other) return true;
    if (*value == usual) return false;
    return FatalSettingError{std::string(name) + " is `" + *value + "`" + expected};
  }
  if (env(name)) return FatalSettingError{std::string(name) + " is not valid UTF-8" + expected};
  return false;
}

}  // namespace

std::optional<HardTimeout> parse_timeout_seconds(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!all_digits(whole) || !all_digits(fraction)) return std::nullopt;

  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (whole.empty()) whole = "0";
  if (whole.size() > 5) return std::nullopt;  // more than a day either way
  std::uint64_t seconds = 0;
  for (const char c : whole) seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
  std::uint64_t nanos = 0;
  for (std::size_t i = 0; i < fraction_digits_kept; ++i) {
    nanos = nanos * 10 + (i < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0);
  }
  // The bound is exact: digits past the nanoseconds kept still count against it.
  const bool fraction_beyond_nanos =
      fraction.size() > fraction_digits_kept &&
      fraction.find_first_not_of('0', fraction_digits_kept) != std::string_view::npos;
  if (seconds > longest_timeout_seconds ||
      (seconds == longest_timeout_seconds && (nanos > 0 || fraction_beyond_nanos))) {
    return std::nullopt;
  }
  const auto limit = std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
  if (limit <= std::chrono::nanoseconds::zero()) return std::nullopt;

  std::string shown(whole);
  if (!fraction.empty()) {
    shown += '.';
    shown += fraction;
  }
  return HardTimeout{limit, std::move(shown)};
}

std::variant<IsolationSettings, FatalSettingError> read_isolation_settings(const EnvLookup& env) {
  IsolationSettings settings;
  const auto process = read_either(env, env_names::isolation, "thread", "process");
  if (const auto* fatal = std::get_if<FatalSettingError>(&process)) return *fatal;
  if (std::get<bool>(process)) settings.isolation = Isolation::Process;
  if (const std::optional<std::string> value = present_setting(env, env_names::timeout)) {
    settings.timeout = parse_timeout_seconds(*value);
    if (!settings.timeout) {
      return FatalSettingError{std::string(env_names::timeout) + " is `" + *value +
                               "`, should be a positive number of seconds (at most 86400)."};
    }
  } else if (env(env_names::timeout)) {
    return FatalSettingError{std::string(env_names::timeout) +
                             " is not valid UTF-8, should be a positive number of seconds (at most 86400)."};
  }
  const auto spawn = read_either(env, env_names::process_start, "fork", "spawn");
  if (const auto* fatal = std::get_if<FatalSettingError>(&spawn)) return *fatal;
  if (std::get<bool>(spawn)) settings.process_start = ProcessStart::Spawn;
  return settings;
}

}  // namespace testrun
