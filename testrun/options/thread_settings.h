#pragma once
// IWYU pragma: private
// How many tests run at once, and the stack size of their threads.

#include <cstddef>
#include <variant>

#include "testrun/core/environment.h"
#include "testrun/options/parse_errors.h"
#include "testrun/options/runner_options.h"

namespace testrun {

// `test_threads` when present; else the thread-count setting, which must then be a positive
// integer; else `available_parallelism` (1 when that is 0, i.e. unknown).
std::variant<std::size_t, FatalSettingError> effective_thread_count(const RunnerOptions& options,
                                                                    const EnvLookup& env,
                                                                    std::size_t available_parallelism);

// The stack size for test threads: the minimum-stack setting as a decimal number of bytes,
// else 2 MiB. The number is taken as given; whoever creates the thread raises it to the
// platform's own minimum.
std::size_t test_thread_stack_size(const EnvLookup& env);

}  // namespace testrun
