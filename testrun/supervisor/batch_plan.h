#pragma once
// IWYU pragma: private
// How the chosen tests of the programs given are cut into batches, each run by one
// worker of its program after another. A program gets a share of the threads in
// proportion to its tests (at least one batch, at most one per test). Its tests
// stay with the others of their group (a GoogleTest suite) where they can: many
// suites assume their tests run in order in one process, as GoogleTest runs them,
// and SetUpTestSuite then runs once. A group larger than a batch's share is cut
// into consecutive pieces; the groups and pieces are dealt largest first to the
// batch that holds fewest tests, each batch keeping run order. There are no more
// process starts than threads where one program is run, and the largest batches
// come first, so that the last to start are the shortest.

#include <cstddef>
#include <string_view>
#include <vector>

namespace testrun {

struct PlanEntry {
  std::size_t entry = 0;
  std::string_view group;  // tests of one group are kept together where they can be
};

struct PlannedBatch {
  std::size_t program = 0;
  std::vector<std::size_t> entries;  // in run order
};

// `by_program[p]` holds program p's chosen entries in run order.
std::vector<PlannedBatch> plan_batches(const std::vector<std::vector<PlanEntry>>& by_program,
                                       std::size_t threads);

}  // namespace testrun
