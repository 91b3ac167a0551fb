#pragma once
// IWYU pragma: private
// The two ways reading the runner's options can fail.

#include <string>

namespace testrun {

// A usage error: shown as "error: " + message on standard error; the process ends with status 101.
struct OptionError {
  std::string message;
};

// An invalid environment setting: fatal, the process ends with status 101.
struct FatalSettingError {
  std::string message;
};

}  // namespace testrun
