#pragma once
// Process isolation: each test runs in a child process of this same program: forked
// by the spawner (see process_spawner.h), or, without one, started with posix_spawn
// and told through its environment which test to run. A thread of
// the runner watches each child: it gathers the child's standard output and error
// (one pipe, so their order is kept) and the result the child hands back on a
// second pipe, stops the child at the hard time-out (SIGTERM, then SIGKILL after a
// short grace), reaps it and sends the test's FinishedTest through the completion
// queue.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "testrun/core/descriptor.h"
#include "testrun/isolation/owned_fd.h"
#include "testrun/isolation/spawner_messages.h"
#include "testrun/options/isolation_settings.h"
#include "testrun/run/run_test.h"

namespace testrun {

class ProcessSpawner;

// A started test process; it can be stopped until it has been reaped.
class TestProcess {
 public:
  // A child of this process.
  explicit TestProcess(pid_t pid);
  // A child of the spawner, which writes its wait status to `end` once it has reaped it.
  TestProcess(pid_t pid, std::shared_ptr<ProcessSpawner> spawner, OwnedFd end);

  // The process id, as it was started (it does not change).
  pid_t pid() const { return pid_; }
  // A descriptor that poll() finds readable once the process has ended, or -1
  // where the system has none.
  int end_descriptor() const { return end_.get(); }

  // Sends `signal_number` unless the process has been reaped already.
  void signal(int signal_number);
  // Waits for the process to end and reaps it; answers its wait status.
  int reap();

 private:
  std::mutex mutex_;
  pid_t pid_;
  bool reaped_ = false;
  std::shared_ptr<ProcessSpawner> spawner_;
  OwnedFd end_;
};

// What every child of one run shares: the program to start and its environment.
class ProcessLauncher : public std::enable_shared_from_this<ProcessLauncher> {
 public:
  // Test processes are forked by `spawner` when there is one and it answers.
  ProcessLauncher(std::optional<HardTimeout> timeout, std::shared_ptr<ProcessSpawner> spawner);

  // Starts `descriptor` in a child process and the thread that watches it. The
  // FinishedTest arrives through the queue, also when the child cannot be started.
  std::optional<RunningTest> launch(const std::shared_ptr<LaunchSettings>& settings, std::size_t id,
                                    const TestDescriptor& descriptor);

  // Starts a worker process (worker_process.h) the way test processes start, with
  // `output_fd` (-1: not captured) as its descriptors 1 and 2 and `channel_fd` as its
  // channel to the runner; answers the process or the errno.
  std::variant<std::shared_ptr<TestProcess>, int> start_worker(int output_fd, int channel_fd);

 private:
  void watch(LaunchSettings& settings, std::size_t id, const TestDescriptor& descriptor,
             const std::shared_ptr<TestProcess>& process, int output_fd, int result_fd);
  // The test's process forked by the spawner; nothing when the spawner cannot start it.
  std::shared_ptr<TestProcess> fork_through_spawner(const TestDescriptor& descriptor, int output_fd,
                                                    int result_fd);
  // The process the spawner forked for `request`; nothing when it cannot start it.
  std::shared_ptr<TestProcess> ask_spawner(const StartRequest& request, int output_fd, int result_fd);
  // The test's process (a worker's, for null) started afresh from the program file,
  // or the errno.
  std::variant<std::shared_ptr<TestProcess>, int> spawn_program(const TestDescriptor* descriptor,
                                                                int output_fd, int result_fd);

  std::string program_;                   // the executable to start
  std::string first_argument_;            // this process's own program path
  std::vector<std::string> environment_;  // this process's, less the child settings
  std::optional<HardTimeout> timeout_;
  std::atomic<bool> hint_shown_{false};
  std::shared_ptr<ProcessSpawner> spawner_;
};

}  // namespace testrun
