#pragma once
// IWYU pragma: private
// The process's own arguments, collected by the runner itself.

#include <string>
#include <vector>

namespace testrun {

// The whole argument list, program path first, bytes exactly as given.
std::vector<std::string> process_arguments();

}  // namespace testrun
