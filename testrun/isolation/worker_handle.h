#pragma once
// IWYU pragma: private
// One running worker process as the runner holds it: the process, the channel to it,
// the pipe its output arrives on and the page on which it marks the runs it starts.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "testrun/core/owned_fd.h"
#include "testrun/process/child_result.h"
#include "testrun/process/worker_messages.h"
#include "testrun/process/worker_state.h"

namespace testrun {

class CpuPlacement;
class LaneSpawner;
class ProcessLauncher;
class StartedProcess;

class WorkerHandle {
 public:
  struct Start {
    bool capture = true;  // output to a pipe of its own, else to this process's 1 and 2
    const CpuPlacement* release_to =
        nullptr;                  // processors the worker gets back, when started by a kept thread
    int keep_on_processor = -1;   // where the worker keeps its own thread, -1 nowhere
    bool apart = false;           // under a spawner of its own (see ProcessLauncher::start_worker)
    LaneSpawner* lane = nullptr;  // the spawner of the lane that starts it, if any
  };

  // Starts a worker through `launcher` and sends it its setup; answers the worker
  // or the errno.
  static std::variant<std::unique_ptr<WorkerHandle>, int> start(ProcessLauncher& launcher, const Start& how);

  WorkerHandle(const WorkerHandle&) = delete;
  WorkerHandle& operator=(const WorkerHandle&) = delete;
  // Ends the worker: see finish().
  ~WorkerHandle();

  const std::shared_ptr<StartedProcess>& process() const { return process_; }
  pid_t pid() const;
  int channel() const { return channel_.get(); }
  // The read end of the output pipe (non-blocking), -1 when not captured or closed.
  int output() const { return output_.get(); }
  void close_output() { output_.reset(); }
  void close_channel() { channel_.reset(); }

  // The next run's sequence number.
  std::uint64_t next_sequence() { return ++sequence_; }
  // Sends a run order without waiting; false when the worker cannot take it.
  bool send(const WorkerRun& run);
  // Tells the worker where to keep its own thread from now on (-1: anywhere); false
  // when it cannot take the order.
  bool place(int keep_on_processor);
  // Whether the worker has started the run numbered `sequence` (assumed so when it
  // shares no page, or when a test has written over the page).
  bool has_started(std::uint64_t sequence) const;

  WorkerReportReader& reports() { return reports_; }

  // Whether the process has ended, without waiting.
  bool ended() const;
  // The wait status, once it has ended (the process is reaped); nothing when it was
  // lost with the spawner that started it.
  std::optional<int> reap();
  // Closes the channel (a worker between tests then ends), waits a short while for the
  // end, kills the worker and its group if it is not there, and reaps it.
  void finish();

 private:
  WorkerHandle(std::shared_ptr<StartedProcess> process, OwnedFd channel, OwnedFd output,
               std::optional<WorkerStatePage> state);
  bool send_order(const WorkerOrder& order);

  std::shared_ptr<StartedProcess> process_;
  OwnedFd channel_;
  OwnedFd output_;
  std::optional<WorkerStatePage> state_;
  WorkerReportReader reports_;
  std::uint64_t sequence_ = 0;
  bool reaped_ = false;
};

// The most bytes of a result frame read from a worker, as from a test process.
inline constexpr std::size_t longest_worker_frame = longest_child_result_frame;

}  // namespace testrun
