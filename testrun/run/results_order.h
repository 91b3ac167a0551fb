#pragma once
// IWYU pragma: private
// The order and shards that an earlier run's results give: its failures first, and
// shards cut so that each takes about the same time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "testrun/core/descriptor.h"
#include "testrun/options/build_system_settings.h"
#include "testrun/options/runner_options.h"
#include "testrun/run/last_results.h"

namespace testrun {

// The shard of each of `times` (one per test, in list order; nothing for a test of
// unknown time, which counts as the median of the known times): the longest first,
// ties in list order, each to the shard with the least time so far (ties: the lowest
// index). The same times give the same cut.
std::vector<std::size_t> shards_by_time(std::span<const std::optional<std::int64_t>> times,
                                        std::size_t total);

// The entries of `list` in `shard` when the shards are cut by the times of `results`, in list order.
std::vector<TestDescriptor> entries_of_timed_shard(std::span<const TestDescriptor> list, Shard shard,
                                                   const LastResults& results);

// `list` with the tests that failed in `order`'s results first, each part in list
// order; only those when `order` says so.
std::vector<TestDescriptor> failed_first(const std::vector<TestDescriptor>& list,
                                         const LastResultsOrder& order);

// Selection in registry order, then the entries of `shard` (cut by time when
// `order` is given), then the failures of `order` first.
std::vector<TestDescriptor> select_tests_in_results_order(std::span<const TestDescriptor> registry,
                                                          const RunnerOptions& options,
                                                          std::optional<Shard> shard,
                                                          const LastResultsOrder* order);

}  // namespace testrun
