#pragma once
// IWYU pragma: private
// Access to environment settings, injectable so that tests can supply their own.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace testrun {

// Looks up an environment setting by name: its raw bytes, or nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
EnvLookup process_environment();

}  // namespace testrun
