// Tests of how the testrun program lists the programs given and cuts their chosen
// tests into batches for the worker processes.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/programs/program_framework.h"
#include "testrun/run/entry.h"
#include "testrun/supervisor/batch_plan.h"
#include "testrun/supervisor/supervised_tests.h"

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
    // Appended piece by piece: g++ 12 at -O3 takes `"," + std::to_string(...)` for an overlapping copy.
    text += 'p';
    text += std::to_string(batch.program);
    text += ':';
    for (std::size_t i = 0; i < batch.entries.size(); ++i) {
      if (i > 0) text += ',';
      text += std::to_string(batch.entries[i]);
    }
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

// A framework whose listings are made up: a program whose name starts with "bad"
// cannot be listed; "slow_bad" waits (up to a generous bound) until "bad" has been
// asked for, so that the later program's error is known first.
class MadeUpFramework final : public testrun::ProgramFramework {
 public:
  std::variant<testrun::ProgramListing, testrun::ListingError> list_tests(
      const std::string& program, std::chrono::milliseconds) const override {
    {
      std::lock_guard lock(mutex_);
      asked_.insert(program);
    }
    changed_.notify_all();
    if (program == "slow_bad") {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::seconds(20), [this] { return asked_.contains("bad"); });
    }
    if (program.starts_with("bad") || program.starts_with("slow_bad"))
      return testrun::ListingError{"cannot list " + program};
    return testrun::ProgramListing{true, {testrun::ProgramTest{"S.T", "", false}}};
  }
  std::size_t batch_names_limit() const override { return 1000; }
  std::string_view group_of(std::string_view name) const override { return name; }
  testrun::BatchCommand batch_command(const std::string&, const std::vector<testrun::ProgramTest>&,
                                      std::uint16_t, bool) const override {
    return {};
  }
  std::unique_ptr<testrun::BatchReader> read_batch(
      const std::vector<testrun::ProgramTest>&, std::function<void()>,
      std::function<void(testrun::ProgramTestRecord)>) const override {
    return nullptr;
  }

  std::set<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::set<std::string> asked_;
};

// What listing `programs`, `at_once` at a time, ends with: the programs' count or
// the error, and which programs were asked for.
std::string listing_of(const std::vector<std::string>& programs, std::size_t at_once) {
  const MadeUpFramework framework;
  const auto listed = testrun::SupervisedTests::list(framework, programs, std::chrono::seconds(1), at_once);
  std::string text =
      std::holds_alternative<std::string>(listed)
          ? std::get<std::string>(listed)
          : std::to_string(std::get<testrun::SupervisedTests>(listed).programs().size()) + " programs";
  text += "; asked:";
  for (const std::string& program : framework.asked()) text += " " + program;
  return text;
}

void programs_are_listed_at_once_and_the_first_error_in_order_told() {
  struct Case {
    const char* what;
    std::vector<std::string> programs;
    std::size_t at_once;
    const char* expected;
  };
  const Case cases[] = {
      {"every program listed", {"a", "b", "c"}, 2, "3 programs; asked: a b c"},
      {"one at a time: none after the first error",
       {"a", "bad", "c", "bad2"},
       1,
       "cannot list bad; asked: a bad"},
      {"at once: the first error in the programs' order, though a later one ended first",
       {"a", "slow_bad", "c", "bad"},
       4,
       "cannot list slow_bad; asked: a bad c slow_bad"},
      {"a program given twice: nothing listed", {"a", "b", "a"}, 2, "program `a` given twice; asked:"},
  };
  for (const auto& c : cases) check_eq(listing_of(c.programs, c.at_once), std::string(c.expected));
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("batches_keep_groups_together_about_one_per_thread",
                       batches_keep_groups_together_about_one_per_thread),
    testrun::test_case("programs_are_listed_at_once_and_the_first_error_in_order_told",
                       programs_are_listed_at_once_and_the_first_error_in_order_told),
};

}  // namespace

int main() { testrun::run_registry(registry); }
