#include "testrun/supervisor/batch_plan.h"

#include <algorithm>

namespace testrun {

std::vector<PlannedBatch> plan_batches(const std::vector<std::vector<std::size_t>>& by_program,
                                       std::size_t threads) {
  threads = std::max<std::size_t>(1, threads);
  std::size_t total = 0;
  for (const auto& entries : by_program) total += entries.size();
  std::vector<PlannedBatch> batches;
  for (std::size_t p = 0; p < by_program.size(); ++p) {
    const std::vector<std::size_t>& entries = by_program[p];
    if (entries.empty()) continue;
    // The program's share of the threads, rounded to the nearest.
    const std::size_t share = (threads * entries.size() * 2 + total) / (total * 2);
    const std::size_t count = std::clamp<std::size_t>(share, 1, entries.size());
    const std::size_t first = batches.size();
    for (std::size_t b = 0; b < count; ++b) {
      PlannedBatch batch{p, {}};
      batch.entries.reserve(entries.size() / count + 1);
      batches.push_back(std::move(batch));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) batches[first + i % count].entries.push_back(entries[i]);
  }
  std::stable_sort(batches.begin(), batches.end(), [](const PlannedBatch& a, const PlannedBatch& b) {
    return a.entries.size() > b.entries.size();
  });
  return batches;
}

}  // namespace testrun
