/*
 * Selects first and splits afterwards, so shard positions count only the surviving tests, and
 * shards fit together only when their processes select alike.
 */
#include "testrun/run/sharding.h"

#include "testrun/run/selection.h"

namespace testrun {

std::vector<TestDescriptor> select_tests_of_shard(std::span<const TestDescriptor> registry,
                                                  const RunnerOptions& options, std::optional<Shard> shard) {
  std::vector<TestDescriptor> selected = select_tests(registry, options);
  if (!shard) return selected;
  return entries_of_shard(std::span<const TestDescriptor>(selected), *shard);
}

}  // namespace testrun
