#include "testrun/options/isolation_settings.h"

#include <cstdint>
#include <span>
#include <string_view>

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

// "`a` or `b`", or "`a`, `b` or `c`": the values a setting may take, for its message.
std::string value_list(std::span<const std::string_view> values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
    text += '`';
    text += values[i];
    text += '`';
  }
  return text;
}

// A setting with a few values: the position of its value in `values`, 0 (the usual
// one) also when absent; any other value is a fatal setting error.
std::variant<std::size_t, FatalSettingError> read_choice(const EnvLookup& env, const char* name,
                                                         std::span<const std::string_view> values) {
  const std::string expected = ", should be " + value_list(values) + ".";
  if (const std::optional<std::string> value = present_setting(env, name)) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (*value == values[i]) return i;
    }
    return FatalSettingError{std::string(name) + " is `" + *value + "`" + expected};
  }
  // The variable is set, but present_setting() gave no text for it, so the message leaves the
  // value out.
  if (env(name)) return FatalSettingError{std::string(name) + " is not valid UTF-8" + expected};
  return std::size_t{0};
}

constexpr std::string_view isolation_values[] = {"thread", "process", "worker"};
// Must keep the order of the texts above, as one index serves both arrays. The first entry is what
// an absent setting selects.
constexpr Isolation isolation_modes[] = {Isolation::Thread, Isolation::Process, Isolation::Worker};
constexpr std::string_view process_start_values[] = {"fork", "spawn"};
constexpr ProcessStart process_starts[] = {ProcessStart::Fork, ProcessStart::Spawn};

}  // namespace

std::optional<HardTimeout> parse_timeout_seconds(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // Refuses "", "+" and ".", while ".5" and "2." have digits on one side and go on.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  // A second dot ends up in the fraction and fails here, as do signs, blanks and exponents.
  if (!all_digits(whole) || !all_digits(fraction)) return std::nullopt;

  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  if (whole.empty()) whole = "0";
  // The limit, 86400, has five digits itself. Stopping longer numbers here also keeps the sum
  // below from overflowing.
  if (whole.size() > 5) return std::nullopt;  // more than a day either way
  std::uint64_t seconds = 0;
  for (const char c : whole) seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
  std::uint64_t nanos = 0;
  for (std::size_t i = 0; i < fraction_digits_kept; ++i) {
    // Missing digits count as zeros, so "0.25" becomes 250000000 nanoseconds.
    nanos = nanos * 10 + (i < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0);
  }
  // The bound is exact: digits past the nanoseconds kept still count against it.
  const bool fraction_beyond_nanos =
      fraction.size() > fraction_digits_kept &&
      fraction.find_first_not_of('0', fraction_digits_kept) != std::string_view::npos;
  // Exactly 86400 passes. "86400.0000000001" does not: its nanoseconds are 0, but the tenth
  // fraction digit is not.
  if (seconds > longest_timeout_seconds ||
      (seconds == longest_timeout_seconds && (nanos > 0 || fraction_beyond_nanos))) {
    return std::nullopt;
  }
  const auto limit = std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos);
  // Besides plain zero this refuses fractions below a nanosecond, such as "0.0000000001", whose
  // kept digits are all zero.
  if (limit <= std::chrono::nanoseconds::zero()) return std::nullopt;

  // The shown text is the trimmed number, not the input: "+007.50" is shown as "7.5" and ".5" as
  // "0.5".
  std::string shown(whole);
  if (!fraction.empty()) {
    shown += '.';
    shown += fraction;
  }
  return HardTimeout{limit, std::move(shown)};
}

HardTimeout timeout_of_milliseconds(unsigned milliseconds) {
  std::string shown = std::to_string(milliseconds / 1000);
  if (const unsigned fraction = milliseconds % 1000; fraction != 0) {
    std::string digits = std::to_string(fraction);
    digits.insert(0, 3 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    shown += '.';
    shown += digits;
  }
  return HardTimeout{std::chrono::milliseconds(milliseconds), std::move(shown)};
}

std::optional<std::chrono::nanoseconds> test_timeout_limit(const std::optional<HardTimeout>& run,
                                                           unsigned own_milliseconds) {
  if (own_milliseconds != 0) return std::chrono::milliseconds(own_milliseconds);
  if (run) return run->limit;
  return std::nullopt;
}

std::string test_timeout_message(const std::optional<HardTimeout>& run, unsigned own_milliseconds) {
  if (own_milliseconds != 0) return timeout_of_milliseconds(own_milliseconds).failure_message();
  return run ? run->failure_message() : std::string();
}

std::variant<IsolationSettings, FatalSettingError> read_isolation_settings(const EnvLookup& env) {
  IsolationSettings settings;
  const auto isolation = read_choice(env, env_names::isolation, isolation_values);
  if (const auto* fatal = std::get_if<FatalSettingError>(&isolation)) return *fatal;
  settings.isolation = isolation_modes[std::get<std::size_t>(isolation)];
  if (const std::optional<std::string> value = present_setting(env, env_names::timeout)) {
    settings.timeout = parse_timeout_seconds(*value);
    // The parser does not say why it refused, so one message covers malformed, zero and too long
    // values.
    if (!settings.timeout) {
      return FatalSettingError{std::string(env_names::timeout) + " is `" + *value +
                               "`, should be a positive number of seconds (at most 86400)."};
    }
  } else if (env(env_names::timeout)) {
    return FatalSettingError{std::string(env_names::timeout) +
                             " is not valid UTF-8, should be a positive number of seconds (at most 86400)."};
  }
  const auto start = read_choice(env, env_names::process_start, process_start_values);
  if (const auto* fatal = std::get_if<FatalSettingError>(&start)) return *fatal;
  settings.process_start = process_starts[std::get<std::size_t>(start)];
  return settings;
}

}  // namespace testrun
