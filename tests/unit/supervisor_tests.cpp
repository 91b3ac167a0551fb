// Tests of how the testrun program cuts the chosen tests of its programs into
// batches for the worker processes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/run/entry.h"
#include "testrun/supervisor/batch_plan.h"

namespace {

using testrun::check_eq;

// The plan as text: "p<program>:<entry>,<entry> ..." per batch, in the order the
// batches are taken. Each program is a text of group letters, one per test in run
// order ("aab": two tests of group a, then one of b); entries count from 0 over all
// programs.
std::string planned(const std::vector<std::string>& programs, std::size_t threads) {
  std::vector<std::vector<testrun::PlanEntry>> by_program;
  std::size_t next = 0;
  for (const std::string& groups : programs) {
    std::vector<testrun::PlanEntry> entries;
    for (std::size_t i = 0; i < groups.size(); ++i)
      entries.push_back(testrun::PlanEntry{next++, std::string_view(groups).substr(i, 1)});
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

void batches_keep_groups_together_about_one_per_thread() {
  struct Case {
    const char* what;
    std::vector<std::string> programs;
    std::size_t threads;
    const char* expected;
  };
  const Case cases[] = {
      {"one group: cut in order into a batch per thread", {"aaaaaaaa"}, 3, "p0:0,1,2 p0:3,4,5 p0:6,7"},
      {"groups stay whole, largest dealt first to the emptiest batch",
       {"aaabbcd"},
       3,
       "p0:0,1,2 p0:3,4 p0:5,6"},
      {"a group larger than a batch's share is cut, the rest fill in", {"aaaaab"}, 2, "p0:0,1,2 p0:3,4,5"},
      {"a batch keeps run order", {"abbbc"}, 2, "p0:1,2,3 p0:0,4"},
      {"one thread: one batch in run order", {"aabbc"}, 1, "p0:0,1,2,3,4"},
      {"no thread count is taken as one", {"abc"}, 0, "p0:0,1,2"},
      {"fewer tests than threads: a batch per test", {"aa"}, 4, "p0:0 p0:1"},
      {"programs share the threads by their tests", {"aabbcc", "dd"}, 4, "p0:0,1 p0:2,3 p0:4,5 p1:6,7"},
      {"a small program still gets a batch of its own",
       {"abcdefghi", "j"},
       2,
       "p0:0,2,4,6,8 p0:1,3,5,7 p1:9"},
      {"a program with nothing chosen gets none", {"", "abc"}, 2, "p1:0,2 p1:1"},
      {"nothing chosen: no batch", {""}, 4, ""},
  };
  for (const auto& c : cases) check_eq(planned(c.programs, c.threads), std::string(c.expected));
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("batches_keep_groups_together_about_one_per_thread",
                       batches_keep_groups_together_about_one_per_thread),
};

}  // namespace

int main() { testrun::run_registry(registry); }
