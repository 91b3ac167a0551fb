#pragma once
// IWYU pragma: private
// How many threads this process has, as the system tells it.

#include <cstddef>
#include <optional>

namespace testrun {

// The number of threads of this process now, from /proc/self/stat; nothing where
// the system does not tell (no /proc, or a form not understood).
std::optional<std::size_t> thread_count_of_this_process();

// Whether forking this process now gives a child that lacks none of its threads:
// true when it has one thread, and where the count cannot be read.
bool has_single_thread();

}  // namespace testrun
