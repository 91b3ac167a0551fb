/*
 * Deals each program's entries into batches in three steps: a batch count from the program's share
 * of the threads, pieces no larger than an even split, and a greedy deal of those pieces to the
 * emptiest batch. Every program with entries gets at least one batch, so many small programs can
 * give more batches than threads.
 */
#include "testrun/supervisor/batch_plan.h"

#include <algorithm>

namespace testrun {
namespace {

// Positions [first, last) of a program's entries that go to one batch together.
struct Piece {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t size() const { return last - first; }
};

// Consecutive entries of one group, each run cut into near-equal pieces of at most
// `target` entries, the larger first.
std::vector<Piece> pieces_of(const std::vector<PlanEntry>& entries, std::size_t target) {
  std::vector<Piece> pieces;
  for (std::size_t first = 0; first < entries.size();) {
    std::size_t last = first + 1;
    while (last < entries.size() && entries[last].group == entries[first].group) ++last;
    const std::size_t run = last - first;
    // Rounded up: a run of 7 with target 3 gives 3 pieces, cut at 0, 3, 5 and 7, so of sizes 3, 2
    // and 2.
    const std::size_t count = (run + target - 1) / target;
    for (std::size_t i = 0; i < count; ++i)
      pieces.push_back(
          Piece{first + (run * i + count - 1) / count, first + (run * (i + 1) + count - 1) / count});
    first = last;
  }
  return pieces;
}

}  // namespace

std::vector<PlannedBatch> plan_batches(const std::vector<std::vector<PlanEntry>>& by_program,
                                       std::size_t threads) {
  threads = std::max<std::size_t>(1, threads);
  std::size_t total = 0;
  for (const auto& entries : by_program) total += entries.size();
  std::vector<PlannedBatch> batches;
  for (std::size_t p = 0; p < by_program.size(); ++p) {
    const std::vector<PlanEntry>& entries = by_program[p];
    if (entries.empty()) continue;
    // The program's share of the threads, rounded to the nearest.
    const std::size_t share = (threads * entries.size() * 2 + total) / (total * 2);
    // With 4 threads and 10 entries in all, a program of 7 gets 3 batches and one of 3 gets 1. The
    // skip of empty programs above keeps total above zero and the clamp's bounds in order.
    const std::size_t count = std::clamp<std::size_t>(share, 1, entries.size());
    std::vector<Piece> pieces = pieces_of(entries, (entries.size() + count - 1) / count);
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.size() > b.size(); });
    std::vector<std::vector<std::size_t>> positions(count);
    std::vector<std::size_t> sizes(count, 0);
    for (const Piece& piece : pieces) {
      // On a tie the earliest batch wins, so the same input gives the same plan.
      const auto fewest =
          static_cast<std::size_t>(std::min_element(sizes.begin(), sizes.end()) - sizes.begin());
      for (std::size_t i = piece.first; i < piece.last; ++i) positions[fewest].push_back(i);
      sizes[fewest] += piece.size();
    }
    for (std::vector<std::size_t>& held : positions) {
      // A batch can stay empty: 4 entries of one group for 3 batches have target 2, so only 2
      // pieces.
      if (held.empty()) continue;
      // Pieces arrived by size, so run order has to be restored.
      std::sort(held.begin(), held.end());
      PlannedBatch batch{p, {}};
      batch.entries.reserve(held.size());
      for (std::size_t i : held) batch.entries.push_back(entries[i].entry);
      batches.push_back(std::move(batch));
    }
  }
  std::stable_sort(batches.begin(), batches.end(), [](const PlannedBatch& a, const PlannedBatch& b) {
    return a.entries.size() > b.entries.size();
  });
  return batches;
}

}  // namespace testrun
