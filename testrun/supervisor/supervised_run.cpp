#include "testrun/supervisor/supervised_run.h"

#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>

#include "testrun/isolation/process_judgement.h"
#include "testrun/programs/program_process.h"
#include "testrun/programs/seconds_text.h"

namespace testrun {
namespace {

// Batches per thread when a program has many tests.
constexpr std::size_t batches_per_thread = 4;
// A plain program's output kept, at most.
constexpr std::size_t plain_output_limit = std::size_t{8} << 20;

class ResultSink final : public BatchSink {
 public:
  ResultSink(std::unordered_map<std::string, std::size_t> entries,
             std::function<void(SupervisedResult)> deliver)
      : entries_(std::move(entries)), deliver_(std::move(deliver)) {}

  void process_started(pid_t pid) override { pid_ = pid; }

  void test_ended(ProgramTestRecord record) override {
    const auto found = entries_.find(record.name);
    if (found == entries_.end()) return;  // not asked for
    const std::size_t entry = found->second;
    entries_.erase(found);  // each test ends once
    deliver_(SupervisedResult{entry, std::move(record), pid_});
  }

  // The tests of the batch that never ended, failed with `reason`.
  void fail_rest(const std::string& reason) {
    for (auto& [name, entry] : entries_) {
      ProgramTestRecord record;
      record.name = name;
      record.process_failure = reason;
      deliver_(SupervisedResult{entry, std::move(record), std::nullopt});
    }
    entries_.clear();
  }

 private:
  std::unordered_map<std::string, std::size_t> entries_;
  std::function<void(SupervisedResult)> deliver_;
  std::optional<std::int64_t> pid_;
};

}  // namespace

SupervisedRun::SupervisedRun(const ProgramFramework& framework, const SupervisedTests& tests,
                             const std::vector<std::size_t>& chosen, std::size_t threads,
                             SupervisorSettings settings, const TestGroups* groups)
    : framework_(framework), tests_(tests), settings_(settings) {
  threads = std::max<std::size_t>(1, threads);
  // Each program's chosen entries, in run order.
  std::vector<std::vector<std::size_t>> by_program(tests.programs().size());
  for (std::size_t entry : chosen) by_program[tests.entries()[entry].program].push_back(entry);
  if (groups != nullptr && !groups->empty()) deal_group_batches(by_program, threads, *groups);
  for (std::size_t p = 0; p < by_program.size(); ++p) {
    const std::vector<std::size_t>& entries = by_program[p];
    if (entries.empty()) continue;
    const std::size_t wanted = threads * batches_per_thread;
    const std::size_t size = std::max<std::size_t>(1, (entries.size() + wanted - 1) / wanted);
    for (std::size_t first = 0; first < entries.size(); first += size) {
      const std::size_t last = std::min(entries.size(), first + size);
      const auto from = entries.begin() + static_cast<std::ptrdiff_t>(first);
      batches_.push_back(
          Batch{p, std::vector<std::size_t>(from, from + static_cast<std::ptrdiff_t>(last - first))});
    }
  }
  const std::size_t count = std::min(threads, batches_.size());
  running_threads_ = count;
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
}

SupervisedRun::~SupervisedRun() {
  stop();
  for (std::thread& thread : threads_) thread.join();
}

void SupervisedRun::stop() {
  std::lock_guard lock(mutex_);
  batches_.clear();
  group_room_.notify_all();
}

void SupervisedRun::deal_group_batches(std::vector<std::vector<std::size_t>>& by_program, std::size_t threads,
                                       const TestGroups& groups) {
  for (const TestGroup& group : groups.groups()) groups_.push_back(GroupRoom{group.at_once, 0});
  for (std::size_t p = 0; p < by_program.size(); ++p) {
    const SupervisedProgram& program = tests_.programs()[p];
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
      const std::size_t wanted = std::min<std::size_t>(threads, groups_[g].at_once) * batches_per_thread;
      const std::size_t size = std::max<std::size_t>(1, (entries.size() + wanted - 1) / wanted);
      for (std::size_t first = 0; first < entries.size(); first += size) {
        const auto from = entries.begin() + static_cast<std::ptrdiff_t>(first);
        const auto to = entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), first + size));
        batches_.push_back(Batch{p, std::vector<std::size_t>(from, to), g});
      }
    }
  }
}

std::optional<SupervisedRun::Batch> SupervisedRun::take_batch() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (batches_.empty()) return std::nullopt;
    const auto can_run = std::find_if(batches_.begin(), batches_.end(), [this](const Batch& batch) {
      return batch.group == no_group || groups_[batch.group].running < groups_[batch.group].at_once;
    });
    if (can_run != batches_.end()) {
      Batch batch = std::move(*can_run);
      batches_.erase(can_run);
      if (batch.group != no_group) ++groups_[batch.group].running;
      return batch;
    }
    group_room_.wait(lock);
  }
}

void SupervisedRun::batch_ended(std::size_t group) {
  if (group == no_group) return;
  {
    std::lock_guard lock(mutex_);
    --groups_[group].running;
  }
  group_room_.notify_all();
}

std::size_t SupervisedRun::process_starts() const {
  std::lock_guard lock(mutex_);
  return process_starts_;
}

std::optional<SupervisedResult> SupervisedRun::next() {
  std::unique_lock lock(mutex_);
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

void SupervisedRun::work() {
  while (std::optional<Batch> batch = take_batch()) {
    if (tests_.programs()[batch->program].is_framework_program) {
      run_batch(*batch);
    } else {
      run_plain_program(*batch);
    }
    batch_ended(batch->group);
  }
  {
    std::lock_guard lock(mutex_);
    --running_threads_;
  }
  results_ready_.notify_all();
}

void SupervisedRun::run_batch(const Batch& batch) {
  const SupervisedProgram& program = tests_.programs()[batch.program];
  std::vector<ProgramTest> tests;
  std::unordered_map<std::string, std::size_t> entries;
  for (std::size_t entry : batch.entries) {
    const ProgramTest& test = program.tests[*tests_.entries()[entry].test_index];
    tests.push_back(test);
    entries.emplace(test.name, entry);
  }
  ResultSink sink(std::move(entries), [this](SupervisedResult result) { deliver(std::move(result)); });
  BatchSupervisor supervisor(framework_, program.path, settings_);
  const std::optional<std::string> error = supervisor.run(tests, sink);
  {
    std::lock_guard lock(mutex_);
    process_starts_ += supervisor.process_starts();
  }
  sink.fail_rest(error ? *error : "the test's process did not report it");
}

void SupervisedRun::run_plain_program(const Batch& batch) {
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
      status = process.try_reap();
      if (status) break;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) {
        timed_out = true;
        status = process.stop(settings_.grace);
        break;
      }
      pollfd watched[2] = {{output_open ? process.output_fd() : -1, POLLIN, 0},
                           {process.pid_fd(), POLLIN, 0}};
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
      if (process.pid_fd() < 0) wait = std::min<long long>(wait, 10);
      ::poll(watched, 2, static_cast<int>(std::min<long long>(wait, 1000)));
    }
    if (output_open) (void)read_available(process.output_fd(), record.output, plain_output_limit);
    record.elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // A plain program is judged by how it ended, as a build system's test runner would.
    if (timed_out) {
      record.process_failure = "timed out after " + seconds_text(settings_.test_timeout) + " s";
    } else if (WIFSIGNALED(*status)) {
      record.process_failure = "test process ended by signal " + signal_description(WTERMSIG(*status));
    } else if (const int exit_status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1; exit_status != 0) {
      record.process_failure = "test process exited with status " + std::to_string(exit_status);
    } else {
      record.verdict = ProgramVerdict::Passed;
    }
  }
  deliver(SupervisedResult{batch.entries.front(), std::move(record), pid});
}

}  // namespace testrun
