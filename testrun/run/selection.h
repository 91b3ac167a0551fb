#pragma once
// IWYU pragma: private
// Selection of the registered entries by name filters, skip filters and ignore marks.

#include <span>
#include <vector>

#include "testrun/core/descriptor.h"
#include "testrun/options/runner_options.h"

namespace testrun {

// The entries that take part in a run or listing, in registry order.
std::vector<TestDescriptor> select_tests(std::span<const TestDescriptor> registry,
                                         const RunnerOptions& options);

}  // namespace testrun
