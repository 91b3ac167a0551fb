#pragma once
// IWYU pragma: private
// SupervisedRun: runs the chosen entries of the given programs on at most `threads`
// worker processes at once. The chosen tests are cut into batches (batch_plan.h:
// about one per thread, each GoogleTest suite kept in one where it can be); runner
// threads take batches from one queue, largest first, and run each on a
// BatchSupervisor. Tests of a group (TESTRUN_GROUPS) go in batches of their own,
// dealt first, and at most the group's bound of them run at once. Every record goes
// to the calling thread through next(), in the order the tests end, those that end
// together handed on together.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "testrun/programs/batch_supervisor.h"
#include "testrun/supervisor/supervised_tests.h"
#include "testrun/supervisor/test_groups.h"

namespace testrun {

struct SupervisedResult {
  std::size_t entry = 0;  // index into SupervisedTests::descriptors()
  ProgramTestRecord record;
  std::optional<std::int64_t> pid;  // of the process the test ran in, when one started
  std::size_t slot = 0;             // the runner thread whose worker ran it, from 0
};

class SupervisedRun {
 public:
  // Starts running `chosen` (entry indexes, in run order) at once. Its first
  // `leading` entries (an earlier run's failures) are dealt in batches of their own,
  // which start before the others; the tests that `groups` (if any) puts in a group
  // run within its bound.
  SupervisedRun(const ProgramFramework& framework, const SupervisedTests& tests,
                const std::vector<std::size_t>& chosen, std::size_t leading, std::size_t threads,
                SupervisorSettings settings, const TestGroups* groups = nullptr);
  SupervisedRun(const SupervisedRun&) = delete;
  SupervisedRun& operator=(const SupervisedRun&) = delete;
  // Waits for the batches that are running.
  ~SupervisedRun();

  // The next record, waiting for it; nothing once every chosen entry has ended.
  std::optional<SupervisedResult> next();
  // No batch starts after this; the running ones end as they would.
  void stop();
  // Runs entry `entry`, whose record came from next(), once more, in a batch process
  // of its own; its new record comes from next() as the others do.
  void run_again(std::size_t entry);

  // Processes started so far, over all batches.
  std::size_t process_starts() const;

 private:
  static constexpr std::size_t no_group = static_cast<std::size_t>(-1);

  struct Batch {
    std::size_t program = 0;
    std::vector<std::size_t> entries;
    std::size_t group = no_group;  // the group all its tests are in, if any
  };
  // A group's bound and its batches running.
  struct GroupRoom {
    unsigned at_once = 1;
    unsigned running = 0;
  };

  // Takes the grouped ones out of each program's `by_program` entries and deals them
  // into batches of their own, ahead of the rest.
  void deal_group_batches(std::vector<std::vector<std::size_t>>& by_program, std::size_t threads,
                          const TestGroups& groups);
  // The first batch whose group has room, waiting while every batch left waits for
  // its group; nothing once none is left (or the run stopped), and then the thread
  // of lane `slot` is counted out.
  std::optional<Batch> take_batch(std::size_t slot);
  // The group `entry`'s test is in, or no_group.
  std::size_t group_of_entry(std::size_t entry) const;
  // A batch of `group` ended: the group has room again.
  void batch_ended(std::size_t group);

  // Cuts each program's entries of `chosen` into batches, after those already cut
  // (largest first, or in the programs' order).
  void add_batches(std::span<const std::size_t> chosen, std::size_t threads, bool in_program_order);
  void work(std::size_t slot);
  void run_batch(const Batch& batch, std::size_t slot);
  void run_plain_program(const Batch& batch, std::size_t slot);
  void deliver(SupervisedResult result);
  // Hands on every one of `results` at once and empties it.
  void deliver(std::vector<SupervisedResult>& results);

  const ProgramFramework& framework_;
  const SupervisedTests& tests_;
  SupervisorSettings settings_;

  mutable std::mutex mutex_;
  std::condition_variable results_ready_;
  std::deque<Batch> batches_;
  const TestGroups* test_groups_ = nullptr;  // with at least one group; outlives the run
  std::vector<GroupRoom> groups_;
  std::condition_variable group_room_;  // a group's batch ended, or the run stopped
  std::deque<SupervisedResult> results_;
  std::size_t running_threads_ = 0;
  std::size_t thread_limit_ = 1;
  std::size_t next_slot_ = 0;            // the first lane no thread has had
  std::vector<std::size_t> free_slots_;  // lanes of threads that ended
  std::size_t process_starts_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace testrun
