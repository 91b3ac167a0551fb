#pragma once
// IWYU pragma: private
// Splitting the selected tests into shards, so that several processes (or machines)
// each run one part of a suite and together run every test once.

#include <optional>
#include <span>
#include <vector>

#include "testrun/core/descriptor.h"
#include "testrun/options/build_system_settings.h"
#include "testrun/options/runner_options.h"

namespace testrun {

// The entries of `list` that belong to `shard`: those at positions i with
// i mod total == index, in list order. Every entry belongs to exactly one shard, and
// shard sizes differ by at most one.
template <class T>
std::vector<T> entries_of_shard(std::span<const T> list, Shard shard) {
  std::vector<T> kept;
  if (shard.index >= list.size()) return kept;
  kept.reserve((list.size() - shard.index + shard.total - 1) / shard.total);
  for (std::size_t i = shard.index; i < list.size(); i += shard.total) kept.push_back(list[i]);
  return kept;
}

// Selection (filters, skips, ignore modes) in registry order, then the entries of
// `shard` among the survivors when a shard is given.
std::vector<TestDescriptor> select_tests_of_shard(std::span<const TestDescriptor> registry,
                                                  const RunnerOptions& options, std::optional<Shard> shard);

}  // namespace testrun
