#pragma once
// IWYU pragma: private
// Worker isolation, the runner's side: a slot holds one worker process at a time and
// runs the tests its lane takes on it, one after another. It sends a test, gathers
// what the test writes and its result, and judges it as a test process is judged.
// When the worker crashes, exits or hangs past the hard time-out while a test runs,
// that test fails with the reason (and the output it wrote so far), and a new worker
// takes the old one's place; a worker that dies between tests blames no test, and a
// test sent to it but not started goes to the next worker.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "testrun/core/descriptor.h"
#include "testrun/core/outcome.h"
#include "testrun/isolation/bounded_output.h"
#include "testrun/isolation/lane_spawner.h"

namespace testrun {

class WorkerHandle;
class WorkerPool;
struct LaunchSettings;

class WorkerSlot {
 public:
  explicit WorkerSlot(std::shared_ptr<WorkerPool> pool);
  WorkerSlot(const WorkerSlot&) = delete;
  WorkerSlot& operator=(const WorkerSlot&) = delete;
  // Ends its worker.
  ~WorkerSlot();

  // Starts a worker when none runs (and the pool is not stopping), kept on the
  // calling thread's processor when `settings` say that thread is kept on one.
  void start(const LaunchSettings& settings);
  // The running worker's process id.
  std::optional<std::int64_t> pid() const;

  // Runs `descriptor` on the worker, starting one when none runs, and sends its
  // FinishedTest through the settings' queue.
  void run(LaunchSettings& settings, std::size_t id, const TestDescriptor& descriptor);

  // Ends the running worker, if any, and starts another: the next test finds nothing
  // that earlier tests left in the worker's memory.
  void renew(const LaunchSettings& settings);

 private:
  // Starts a worker as start() does; `apart`: under a spawner of its own.
  void start_worker(const LaunchSettings& settings, bool apart);
  FinishedTest run_once_started(LaunchSettings& settings, std::size_t id, const TestDescriptor& descriptor);
  void end_worker();

  std::shared_ptr<WorkerPool> pool_;
  LaneSpawner spawner_;  // the lane's own: the lanes' workers start at once, not in turn
  std::unique_ptr<WorkerHandle> worker_;
  bool apart_ = false;   // the worker runs under a spawner of its own
  int start_error_ = 0;  // why the last start failed
  BoundedOutput output_;
};

}  // namespace testrun
