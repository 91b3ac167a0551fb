/*
 * Runs chosen tests on a bounded set of runner threads and hands their records to one consumer.
 * The constructor fills a queue of batches, then starts the threads, which loop in work(): take a
 * batch, run it under a BatchSupervisor or as a plain program, then give back its group's place.
 * Records pass through deliver() to results_, where next() picks them up. Once threads run, one
 * mutex guards the queue, group counts and results, and it is not held while a test process runs.
 * The framework and tests are held by reference and must outlive the run.
 */
#include "testrun/supervisor/supervised_run.h"

#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <unordered_map>
#include <utility>

#include "testrun/isolation/process_judgement.h"
#include "testrun/programs/program_process.h"
#include "testrun/programs/seconds_text.h"
#include "testrun/supervisor/batch_plan.h"

namespace testrun {
namespace {

// A group's tests are cut into a few batches for each of its tests that may run at
// once, so that one slow batch holds the group's room less.
constexpr std::size_t group_batches_per_room = 4;

// A plain program's output kept, at most.
constexpr std::size_t plain_output_limit = std::size_t{8} << 20;

// Matches what one batch reports to entries by test name. Names leave entries_ as their tests end,
// so whatever is left there has no record yet.
class ResultSink final : public BatchSink {
 public:
  ResultSink(std::unordered_map<std::string, std::size_t> entries,
             std::function<void(std::vector<SupervisedResult>&)> deliver)
      : entries_(std::move(entries)), deliver_(std::move(deliver)) {}

  void process_started(pid_t pid) override { pid_ = pid; }

  void test_ended(ProgramTestRecord record) override {
    const auto found = entries_.find(record.name);
    if (found == entries_.end()) return;  // not asked for
    const std::size_t entry = found->second;
    entries_.erase(found);  // each test ends once
    ended_.push_back(SupervisedResult{entry, std::move(record), pid_});
  }

  // The records of one read go on together: one wake-up of the reporting thread
  // for many trivial tests, not one each.
  void records_read() override { deliver_(ended_); }
  // Hands on records that came after the last read. With none waiting this costs nothing, since
  // deliver() returns at once on an empty vector.
  void process_ended(const ProcessRecord&) override { deliver_(ended_); }

  // The tests of the batch that never ended, failed with `reason`.
  void fail_rest(const std::string& reason) {
    // When every test has reported, the map is empty and nothing is added, so run_batch() can call
    // this after each run, failed or not.
    for (auto& [name, entry] : entries_) {
      ProgramTestRecord record;
      record.name = name;
      record.process_failure = reason;
      ended_.push_back(SupervisedResult{entry, std::move(record), std::nullopt});
    }
    entries_.clear();
    deliver_(ended_);
  }

 private:
  std::unordered_map<std::string, std::size_t> entries_;
  std::function<void(std::vector<SupervisedResult>&)> deliver_;
  std::vector<SupervisedResult> ended_;  // not yet handed on
  std::optional<std::int64_t> pid_;
};

}  // namespace

SupervisedRun::SupervisedRun(const ProgramFramework& framework, const SupervisedTests& tests,
                             const std::vector<std::size_t>& chosen, std::size_t leading, std::size_t threads,
                             SupervisorSettings settings, const TestGroups* groups)
    : framework_(framework), tests_(tests), settings_(settings) {
  threads = std::max<std::size_t>(1, threads);
  thread_limit_ = threads;
  if (groups != nullptr && !groups->empty()) {
    test_groups_ = groups;
    for (const TestGroup& group : groups->groups()) groups_.push_back(GroupRoom{group.at_once, 0});
  }
  // Without this bound, first() and subspan() below would reach past the end of chosen.
  leading = std::min(leading, chosen.size());
  // The queue is filled before any thread exists, so add_batches() and deal_group_batches() take
  // no lock.
  add_batches(std::span(chosen).first(leading), threads, true);
  add_batches(std::span(chosen).subspan(leading), threads, false);
  const std::size_t count = std::min(threads, batches_.size());
  // Set before the first thread starts, since a thread counts itself out as soon as it finds the
  // queue empty. With nothing chosen it is 0, and next() returns nothing at once.
  running_threads_ = count;
  threads_.reserve(count);
  for (std::size_t slot = 0; slot < count; ++slot) threads_.emplace_back([this, slot] { work(slot); });
  next_slot_ = count;
}

void SupervisedRun::add_batches(std::span<const std::size_t> chosen, std::size_t threads,
                                bool in_program_order) {
  // Each program's chosen entries, in run order; those of a group (TESTRUN_GROUPS)
  // go in batches of their own, ahead of the rest.
  std::vector<std::vector<std::size_t>> entries_by_program(tests_.programs().size());
  for (std::size_t entry : chosen) entries_by_program[tests_.entries()[entry].program].push_back(entry);
  // Grouped entries go straight to batches_ and are removed here, so plan_batches() sees only the
  // others.
  if (test_groups_ != nullptr) deal_group_batches(entries_by_program, threads, *test_groups_);
  std::vector<std::vector<PlanEntry>> by_program(tests_.programs().size());
  for (std::size_t p = 0; p < entries_by_program.size(); ++p) {
    const SupervisedProgram& program = tests_.programs()[p];
    for (std::size_t entry : entries_by_program[p]) {
      const SupervisedEntry& where = tests_.entries()[entry];
      const std::string_view suite =
          where.test_index ? framework_.group_of(program.tests[*where.test_index].name) : std::string_view();
      by_program[p].push_back(PlanEntry{entry, suite});
    }
  }
  std::vector<PlannedBatch> planned = plan_batches(by_program, threads);
  // An earlier run's failures keep the programs' order: they are asked to come first in it.
  if (in_program_order) {
    // The sort is stable, so within one program the larger batches still come first.
    std::stable_sort(planned.begin(), planned.end(),
                     [](const PlannedBatch& a, const PlannedBatch& b) { return a.program < b.program; });
  }
  for (PlannedBatch& batch : planned) batches_.push_back(Batch{batch.program, std::move(batch.entries)});
}

SupervisedRun::~SupervisedRun() {
  // Clearing the queue first lets each thread end after its current batch; otherwise the joins
  // would wait for all the queued work.
  stop();
  for (std::thread& thread : threads_) thread.join();
}

void SupervisedRun::stop() {
  std::lock_guard lock(mutex_);
  batches_.clear();
  // Threads waiting for a group's room must wake to see the empty queue and end.
  group_room_.notify_all();
}

void SupervisedRun::deal_group_batches(std::vector<std::vector<std::size_t>>& by_program, std::size_t threads,
                                       const TestGroups& groups) {
  for (std::size_t p = 0; p < by_program.size(); ++p) {
    const SupervisedProgram& program = tests_.programs()[p];
    // Entries of plain programs stay where they are; the loop below reads test_index without
    // checking it.
    if (!program.is_framework_program) continue;
    std::vector<std::vector<std::size_t>> grouped(groups_.size());
    std::vector<std::size_t> rest;
    for (const std::size_t entry : by_program[p]) {
      const std::optional<std::size_t> group =
          groups.group_of(program.tests[*tests_.entries()[entry].test_index].name);
      (group ? grouped[*group] : rest).push_back(entry);
    }
    by_program[p] = std::move(rest);
    // A few batches for each test the group lets run at once, as for each thread.
    for (std::size_t g = 0; g < grouped.size(); ++g) {
      const std::vector<std::size_t>& entries = grouped[g];
      if (entries.empty()) continue;
      // With 8 threads and a group bound of 2, wanted is 8; 20 entries then give a size of 3, so 7
      // batches, the last of 2.
      const std::size_t wanted = std::min<std::size_t>(threads, groups_[g].at_once) * group_batches_per_room;
      const std::size_t size = std::max<std::size_t>(1, (entries.size() + wanted - 1) / wanted);
      for (std::size_t first = 0; first < entries.size(); first += size) {
        const auto from = entries.begin() + static_cast<std::ptrdiff_t>(first);
        const auto to = entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), first + size));
        batches_.push_back(Batch{p, std::vector<std::size_t>(from, to), g});
      }
    }
  }
}

std::optional<SupervisedRun::Batch> SupervisedRun::take_batch(std::size_t slot) {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A thread ends as it finds the queue empty, so that a batch queued later
    // (run_again) either finds it still counted and taking batches, or starts another.
    if (batches_.empty()) {
      // Counting out and freeing the lane happen under the same lock as the check for an empty
      // queue, so run_again() never sees one without the other.
      --running_threads_;
      free_slots_.push_back(slot);
      return std::nullopt;
    }
    // Takes the first batch that may run, not simply the first: a full group is passed over and
    // its batches keep their place in the queue.
    const auto can_run = std::find_if(batches_.begin(), batches_.end(), [this](const Batch& batch) {
      return batch.group == no_group || groups_[batch.group].running < groups_[batch.group].at_once;
    });
    if (can_run != batches_.end()) {
      Batch batch = std::move(*can_run);
      batches_.erase(can_run);
      if (batch.group != no_group) ++groups_[batch.group].running;
      return batch;
    }
    // Reached only when every queued batch belongs to a full group. A batch of such a group is
    // then running, and batch_ended() will wake this thread, which looks at the whole queue
    // afresh.
    group_room_.wait(lock);
  }
}

std::size_t SupervisedRun::group_of_entry(std::size_t entry) const {
  if (test_groups_ == nullptr) return no_group;
  const SupervisedEntry& where = tests_.entries()[entry];
  if (!where.test_index) return no_group;
  const std::optional<std::size_t> group =
      test_groups_->group_of(tests_.programs()[where.program].tests[*where.test_index].name);
  return group ? *group : no_group;
}

void SupervisedRun::batch_ended(std::size_t group) {
  if (group == no_group) return;
  {
    std::lock_guard lock(mutex_);
    --groups_[group].running;
  }
  // Wakes all waiters, since they may find different batches or an empty queue.
  group_room_.notify_all();
}

void SupervisedRun::run_again(std::size_t entry) {
  std::lock_guard lock(mutex_);
  // First in the queue: the test's record is what the run waits for.
  batches_.push_front(Batch{tests_.entries()[entry].program, {entry}, group_of_entry(entry)});
  // A runner thread that saw the queue empty has ended; one starts where fewer run than may.
  if (running_threads_ < thread_limit_) {
    // Counted here and not in the new thread, so that a call to next() right after this one waits
    // for the new record instead of seeing no threads and ending.
    ++running_threads_;
    // The lane of a thread that ended, or one never used: at most the thread count.
    std::size_t slot = next_slot_;
    if (free_slots_.empty()) {
      ++next_slot_;
    } else {
      slot = free_slots_.back();
      free_slots_.pop_back();
    }
    // The ended thread's object stays in threads_ until the destructor joins it; only its lane is
    // reused.
    threads_.emplace_back([this, slot] { work(slot); });
  }
  group_room_.notify_all();  // a thread waiting for a group's room may take it
}

std::size_t SupervisedRun::process_starts() const {
  std::lock_guard lock(mutex_);
  return process_starts_;
}

std::optional<SupervisedResult> SupervisedRun::next() {
  std::unique_lock lock(mutex_);
  // Both conditions are needed: records left by the last thread are still handed out before the
  // end is reported.
  results_ready_.wait(lock, [this] { return !results_.empty() || running_threads_ == 0; });
  if (results_.empty()) return std::nullopt;
  SupervisedResult result = std::move(results_.front());
  results_.pop_front();
  return result;
}

void SupervisedRun::deliver(SupervisedResult result) {
  {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
  }
  results_ready_.notify_one();
}

void SupervisedRun::deliver(std::vector<SupervisedResult>& results) {
  if (results.empty()) return;
  {
    std::lock_guard lock(mutex_);
    for (SupervisedResult& result : results) results_.push_back(std::move(result));
  }
  // The moved-from records are dropped so that the sink can fill the same vector again.
  results.clear();
  results_ready_.notify_one();
}

void SupervisedRun::work(std::size_t slot) {
  while (std::optional<Batch> batch = take_batch(slot)) {
    if (tests_.programs()[batch->program].is_framework_program) {
      run_batch(*batch, slot);
    } else {
      run_plain_program(*batch, slot);
    }
    // The group's place is held for the whole batch, so the bound counts batches, each running its
    // tests in its own worker.
    batch_ended(batch->group);
  }
  // The last thread out delivers no record at this point, so a next() waiting on an empty queue
  // needs this wake-up to see the zero count.
  results_ready_.notify_all();
}

void SupervisedRun::run_batch(const Batch& batch, std::size_t slot) {
  const SupervisedProgram& program = tests_.programs()[batch.program];
  std::vector<ProgramTest> tests;
  std::unordered_map<std::string, std::size_t> entries;
  for (std::size_t entry : batch.entries) {
    const ProgramTest& test = program.tests[*tests_.entries()[entry].test_index];
    tests.push_back(test);
    entries.emplace(test.name, entry);
  }
  // The sink does not know its lane, so the slot is filled in here on the way out.
  ResultSink sink(std::move(entries), [this, slot](std::vector<SupervisedResult>& results) {
    for (SupervisedResult& result : results) result.slot = slot;
    deliver(results);
  });
  // Counts over the whole program, not just this batch.
  const auto run_by_default = static_cast<std::size_t>(std::count_if(
      program.tests.begin(), program.tests.end(), [](const ProgramTest& test) { return !test.ignored; }));
  BatchSupervisor supervisor(framework_, program.path, settings_, run_by_default);
  const std::optional<std::string> error = supervisor.run(tests, sink);
  {
    std::lock_guard lock(mutex_);
    process_starts_ += supervisor.process_starts();
  }
  // Covers both a supervisor error and a run that ended without naming every test, so that each
  // entry left in the sink still gets a record.
  sink.fail_rest(error ? *error : "the test's process did not report it");
}

// Runs the program once, without arguments, and makes a single record of it for the batch's first
// entry, named by the program's path.
void SupervisedRun::run_plain_program(const Batch& batch, std::size_t slot) {
  const SupervisedProgram& program = tests_.programs()[batch.program];
  ProgramTestRecord record;
  record.name = program.path;
  std::optional<std::int64_t> pid;
  auto started = ProgramProcess::start({program.path}, {}, {});
  {
    std::lock_guard lock(mutex_);
    ++process_starts_;
  }
  if (auto* reason = std::get_if<std::string>(&started)) {
    record.process_failure = "test process could not start: " + *reason;
  } else {
    ProgramProcess& process = std::get<ProgramProcess>(started);
    pid = process.pid();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + settings_.test_timeout;
    bool output_open = true;
    bool timed_out = false;
    std::optional<int> status;
    while (true) {
      if (output_open) output_open = read_available(process.output_fd(), record.output, plain_output_limit);
      // Checked before the deadline, so a program that has already ended is judged by its status
      // even if the time is up.
      status = process.try_reap();
      if (status) break;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        timed_out = true;
        status = process.stop(settings_.grace);
        break;
      }
      // poll() ignores negative descriptors. Closed output has to be left out this way, or its
      // end-of-file would wake the loop again and again.
      pollfd watched[2] = {{output_open ? process.output_fd() : -1, POLLIN, 0},
                           {process.pid_fd(), POLLIN, 0}};
      // The cast rounds down, so 1 ms is added to keep the last wait from being 0 and spinning
      // until the deadline.
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      // Without a pid descriptor nothing signals the exit, so the loop looks again every 10 ms at
      // most.
      if (process.pid_fd() < 0) wait = std::min<long long>(wait, 10);
      ::poll(watched, 2, static_cast<int>(std::min<long long>(wait, 1000)));
    }
    // Picks up what the program wrote between the last read and its end.
    if (output_open) (void)read_available(process.output_fd(), record.output, plain_output_limit);
    record.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // A plain program is judged by how it ended, as a build system's test runner would.
    if (timed_out) {
      record.process_failure = "timed out after " + seconds_text(settings_.test_timeout) + " s";
    } else if (WIFSIGNALED(*status)) {
      // A status that is neither a signal nor a normal exit becomes -1 and so counts as a failure.
      record.process_failure = "test process ended by signal " + signal_description(WTERMSIG(*status));
    } else if (const int exit_status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; exit_status != 0) {
      record.process_failure = "test process exited with status " + std::to_string(exit_status);
    } else {
      record.verdict = ProgramVerdict::Passed;
    }
  }
  deliver(SupervisedResult{batch.entries.front(), std::move(record), pid, slot});
}

}  // namespace testrun
