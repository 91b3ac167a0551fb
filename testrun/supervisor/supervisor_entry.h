#pragma once
// IWYU pragma: private
// The `testrun` program: runs the tests of other frameworks' programs (GoogleTest's)
// given as its positional arguments, with the runner's options, settings and reports.

#include <string>
#include <vector>

namespace testrun {

// Runs the programs named by `arguments` (the program path first); answers the
// exit status: 0 when every test passed, 101 otherwise.
int run_supervised_programs(const std::vector<std::string>& arguments);

}  // namespace testrun
