#pragma once
// IWYU pragma: private
// SupervisedRun: runs the chosen entries of the given programs on at most `threads`
// worker processes at once. The chosen tests are cut into batches (batch_plan.h:
// about one per thread, each GoogleTest suite kept in one where it can be); runner
// threads take batches from one queue, largest first, and run each on a
// BatchSupervisor. Every record goes to the calling thread through next(), in the
// order the tests end, those that end together handed on together.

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
  // which start before the others.
  SupervisedRun(const ProgramFramework& framework, const SupervisedTests& tests,
                const std::vector<std::size_t>& chosen, std::size_t leading, std::size_t threads,
                SupervisorSettings settings);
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
  struct Batch {
    std::size_t program = 0;
    std::vector<std::size_t> entries;
  };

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
  std::deque<SupervisedResult> results_;
  std::size_t running_threads_ = 0;
  std::size_t thread_limit_ = 1;
  std::size_t next_slot_ = 0;            // the first lane no thread has had
  std::vector<std::size_t> free_slots_;  // lanes of threads that ended
  std::size_t process_starts_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace testrun
