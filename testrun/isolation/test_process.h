#pragma once
// IWYU pragma: private
// Process isolation: each test runs in a child process of this same program,
// started by a spawner (see spawner_supply.h), or, without one, started by the
// runner itself from the program file. A thread of the runner watches each test
// process: it gathers the process's standard output and error (one pipe, so their
// order is kept; bounded, see bounded_output.h) and the result the process hands
// back on a second pipe, stops the process and its group at the hard time-out
// (SIGTERM, then SIGKILL after a short grace), reaps it and sends the test's
// FinishedTest through the completion queue.
//
// A test whose process was lost with its spawner (another test stopped or ended
// the spawner) runs once more, under a spawner of its own; lost again, it fails.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "testrun/child/program_file.h"
#include "testrun/core/descriptor.h"
#include "testrun/core/owned_fd.h"
#include "testrun/execution/run_test.h"
#include "testrun/isolation/started_process.h"
#include "testrun/options/isolation_settings.h"

namespace testrun {

class LaneSpawner;
class ProcessSpawner;
class SpawnerSupply;

// The process that runs a test, as the run loop sees it: the first one started, or
// the one that runs the test again.
class TestProcess final : public TestChild {
 public:
  // `first` is null when the test was lost before its first process was known.
  explicit TestProcess(std::shared_ptr<StartedProcess> first);

  // The first process's id (it does not change); 0 when none was known.
  pid_t pid() const { return pid_; }
  std::int64_t child_pid() const override { return pid_; }

  // Kills the process that runs the test now, with its group, and keeps the test
  // from running again.
  void stop() override;

  // Makes `next` the process that runs the test; false (and nothing changes) once
  // the test has been stopped.
  bool run_again_in(std::shared_ptr<StartedProcess> next);

 private:
  std::mutex mutex_;
  pid_t pid_;
  std::shared_ptr<StartedProcess> current_;
  bool stopped_ = false;
};

// What every test process of one run shares: how they start, and the time-out.
class ProcessLauncher : public std::enable_shared_from_this<ProcessLauncher> {
 public:
  // Test processes are started by `spawners` where there are any and they can,
  // from the program file when `from_program_file` (else forked where they may).
  ProcessLauncher(std::optional<HardTimeout> timeout, std::shared_ptr<SpawnerSupply> spawners,
                  bool from_program_file);

  // Starts `descriptor` in a child process and the thread that watches it, through
  // `lane`'s spawner when given, else the shared one. The FinishedTest arrives
  // through the queue, also when the child cannot be started.
  std::optional<RunningTest> launch(const std::shared_ptr<LaunchSettings>& settings, std::size_t id,
                                    const TestDescriptor& descriptor, LaneSpawner* lane = nullptr);

  // The spawners of the run; null when the runner starts every process itself.
  const std::shared_ptr<SpawnerSupply>& spawners() const { return spawners_; }

  // Starts a worker process (see worker_process.h) as test processes start, with
  // `output_fd` (-1: not captured) as its standard output and error and `channel_fd`
  // as its channel to the runner; answers the process or the errno. `apart`: under a
  // spawner of its own, which no other worker shares and which ends with it; else
  // through `lane`'s spawner when given, or the shared one. Call it from a thread
  // that lasts the run, as a spawner's life is tied to the thread that starts it.
  std::variant<std::shared_ptr<StartedProcess>, int> start_worker(int output_fd, int channel_fd,
                                                                  bool apart = false,
                                                                  LaneSpawner* lane = nullptr);

 private:
  struct Start;
  struct Watched;

  // Starts the test's process through `spawner`, or, when it is null, here. A start
  // without a process is a test lost with a spawner that failed before it answered.
  std::variant<Start, int> start(const TestDescriptor& descriptor, bool capture,
                                 const std::shared_ptr<ProcessSpawner>& spawner);
  // Starts it through the shared spawner, or here where that refuses or there is
  // none. A start without a process is a test lost with the shared spawner.
  std::variant<Start, int> start_first(const TestDescriptor& descriptor, bool capture, LaneSpawner* lane);
  void watch(LaunchSettings& settings, std::size_t id, const TestDescriptor& descriptor,
             const std::shared_ptr<TestProcess>& test, Start start);
  // A test past `limit` (its hard time-out, if any) is stopped.
  Watched watch_process(StartedProcess& process, OwnedFd output_end, OwnedFd result_end,
                        std::optional<std::chrono::nanoseconds> limit) const;
  // Watches a started process, or gathers what a test lost at its start wrote.
  Watched watch_start(Start start, std::optional<std::chrono::nanoseconds> limit) const;

  ProgramFile program_;
  std::optional<HardTimeout> timeout_;
  std::shared_ptr<SpawnerSupply> spawners_;
  bool from_program_file_;
  std::atomic<bool> hint_shown_{false};
};

}  // namespace testrun
