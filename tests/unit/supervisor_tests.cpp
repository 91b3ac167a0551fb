// Tests of how the testrun program cuts the chosen tests of its programs into
// batches for the worker processes.
#include <cstddef>
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/run/entry.h"
#include "testrun/supervisor/batch_plan.h"

namespace {

using testrun::check_eq;

// The plan as text: "p<program>:<entry>,<entry> ..." per batch, in the order
// the batches are taken.
std::string planned(const std::vector<std::size_t>& sizes, std::size_t threads) {
  std::vector<std::vector<std::size_t>> by_program;
  std::size_t next = 0;
  for (std::size_t size : sizes) {
    std::vector<std::size_t> entries;
    for (std::size_t i = 0; i < size; ++i) entries.push_back(next++);
    by_program.push_back(entries);
  }
  std::string text;
  for (const auto& batch : testrun::plan_batches(by_program, threads)) {
    if (!text.empty()) text += ' ';
    text += 'p' + std::to_string(batch.program) + ':';
    for (std::size_t i = 0; i < batch.entries.size(); ++i)
      text += (i > 0 ? "," : "") + std::to_string(batch.entries[i]);
  }
  return text;
}

void batches_are_dealt_in_turn_about_one_per_thread() {
  struct Case {
    const char* what;
    std::vector<std::size_t> sizes;  // tests per program
    std::size_t threads;
    const char* expected;
  };
  const Case cases[] = {
      {"one program: a batch per thread, tests dealt in turn", {8}, 3, "p0:0,3,6 p0:1,4,7 p0:2,5"},
      {"one thread: one batch in run order", {5}, 1, "p0:0,1,2,3,4"},
      {"no thread count is taken as one", {3}, 0, "p0:0,1,2"},
      {"fewer tests than threads: a batch per test", {2}, 4, "p0:0 p0:1"},
      {"programs share the threads by their tests, largest batches first",
       {6, 2},
       4,
       "p0:0,3 p0:1,4 p0:2,5 p1:6,7"},
      {"a small program still gets a batch of its own", {9, 1}, 2, "p0:0,2,4,6,8 p0:1,3,5,7 p1:9"},
      {"a program with nothing chosen gets none", {0, 3}, 2, "p1:0,2 p1:1"},
      {"nothing chosen: no batch", {0}, 4, ""},
  };
  for (const auto& c : cases) check_eq(planned(c.sizes, c.threads), std::string(c.expected));
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("batches_are_dealt_in_turn_about_one_per_thread",
                       batches_are_dealt_in_turn_about_one_per_thread),
};

}  // namespace

int main() { testrun::run_registry(registry); }
