#pragma once
// IWYU pragma: private
// How many test processes the runner can watch at once within its limit of open
// descriptors (RLIMIT_NOFILE): each running test process holds a few of them, so
// that under a low limit the run starts fewer at once instead of failing tests for
// want of descriptors.

#include <cstddef>

namespace testrun {

// The runner's descriptors that one running test process takes at most: its
// output and result pipes, its end pipe, its process descriptor, while it runs
// again under a spawner of its own, that spawner's socket, and the socket and
// process descriptor of its lane's spawner.
inline constexpr std::size_t descriptors_per_test_process = 7;
// Descriptors kept spare besides: those of a test process being started (its
// pipes' other ends) and those of a spawner being started in place of one.
inline constexpr std::size_t descriptors_kept_spare = 8;

// `wanted`, or fewer (at least one) when that many would not fit within the limit
// beside the descriptors open now.
std::size_t test_processes_within_descriptor_limit(std::size_t wanted);

}  // namespace testrun
