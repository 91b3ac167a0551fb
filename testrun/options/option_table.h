#pragma once
// IWYU pragma: private
// The runner's command-line options, in the order in which the help lists them.

#include <cstddef>
#include <span>
#include <string_view>

namespace testrun {

enum class OptionId : std::size_t {
  IncludeIgnored,
  Ignored,
  ForceRunInProcess,
  ExcludeShouldPanic,
  Test,
  Bench,
  List,
  FailFast,
  Help,
  Logfile,
  NoCapture,
  NoCaptureDeprecated,  // the hidden "--nocapture"
  TestThreads,
  Skip,
  Quiet,
  Exact,
  Color,
  Format,
  ShowOutput,
  Unstable,  // "-Z"
  ReportTime,
  EnsureTime,
  Shuffle,
  ShuffleSeed,
};

inline constexpr std::size_t option_count = static_cast<std::size_t>(OptionId::ShuffleSeed) + 1;

struct OptionSpec {
  OptionId id;
  std::string_view short_name;   // one letter, or empty
  std::string_view long_name;    // without dashes, or empty
  std::string_view placeholder;  // the value's placeholder; empty for a flag
  std::string_view help;         // lines separated by line feeds
  bool hidden = false;           // recognised but not listed in the help

  bool takes_value() const { return !placeholder.empty(); }
  // The name error messages use: the long name, or the short one when there is none.
  std::string_view display_name() const { return long_name.empty() ? short_name : long_name; }
};

// Every option, hidden ones included, in help order; entry i has id OptionId(i).
std::span<const OptionSpec> runner_option_table();

const OptionSpec& option_spec(OptionId id);

}  // namespace testrun
