#pragma once
// IWYU pragma: private, include "testrun/table.h"
// The runner's entry for a program's static registry of tests.

#include <span>

#include "testrun/core/descriptor.h"

namespace testrun {

// Takes the registry in ascending byte order of names (sorting a copy, stably, when
// the table is out of order); a name registered twice ends the process with status
// 101 and an "error: " line naming each position. Then reads the process's own
// arguments and environment as runner options, and lists or runs the tests and
// reports them on standard output. Returns when the run succeeded, a listing
// succeeded or help was shown (so the program ends with status 0); otherwise ends
// the process with status 101.
void run_registry(std::span<const TestDescriptor> registry);

}  // namespace testrun
