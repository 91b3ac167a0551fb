#pragma once
// IWYU pragma: private
// How the chosen tests of the programs given are cut into batches, each run by one
// worker of its program after another. A program gets a share of the threads in
// proportion to its tests (at least one batch, at most one per test), and its
// tests are dealt to its batches in turn, as GoogleTest deals its shards: a suite of
// slow tests is spread over every batch instead of landing in one, and there are
// no more process starts than threads where one program is run. The largest
// batches come first, so that the last to start are the shortest.

#include <cstddef>
#include <vector>

namespace testrun {

struct PlannedBatch {
  std::size_t program = 0;
  std::vector<std::size_t> entries;  // in run order
};

// `by_program[p]` holds program p's chosen entries in run order.
std::vector<PlannedBatch> plan_batches(const std::vector<std::vector<std::size_t>>& by_program,
                                       std::size_t threads);

}  // namespace testrun
