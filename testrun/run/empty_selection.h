#pragma once
// IWYU pragma: private
// The rule, on request, that a run selecting no test fails. A list of tests kept
// outside the program (CTest's, one entry per test) runs each test by its exact name;
// with the rule on, an entry whose test no longer exists fails instead of passing
// with nothing run.

#include <optional>
#include <span>
#include <string>

#include "testrun/core/descriptor.h"
#include "testrun/core/environment.h"
#include "testrun/options/runner_options.h"

namespace testrun {

// The error message for a run of `registry` with `options` when the rule is on (its
// setting present with any value other than "0") and
// the selection is empty; nothing otherwise.
std::optional<std::string> empty_selection_error(std::span<const TestDescriptor> registry,
                                                 const RunnerOptions& options, const EnvLookup& env);

}  // namespace testrun
