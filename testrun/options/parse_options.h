#pragma once
// IWYU pragma: private
// Reading the runner's command line and environment settings into RunnerOptions.

#include <span>
#include <string>
#include <variant>

#include "testrun/core/environment.h"
#include "testrun/options/help_text.h"
#include "testrun/options/parse_errors.h"
#include "testrun/options/runner_options.h"
#include "testrun/options/thread_settings.h"

namespace testrun {

// Help was asked for: `text` goes to standard output and the process ends with status 0.
struct HelpRequested {
  std::string text;
};

struct ParsedOptions {
  RunnerOptions options;
  // --logfile was given: the entry writes "warning: `--logfile` is deprecated" (no line feed).
  bool logfile_deprecated_warning = false;
};

using OptionsParse = std::variant<ParsedOptions, HelpRequested, OptionError, FatalSettingError>;

// Parses `args`, the whole process argument list with the program path first, together
// with the settings that belong to parsing (no capture, shuffle, shuffle seed, time
// thresholds, the gate for unstable options). Never touches the log file.
OptionsParse parse_runner_options(std::span<const std::string> args, const EnvLookup& env);

}  // namespace testrun
