#pragma once
// IWYU pragma: private
// A worker started ahead of need. Starting a worker (a fork, then the page faults of
// a fresh process) is most of what a crash costs; once a worker has ended in a run,
// the run keeps one more started and warmed up by a thread of its own, so that the
// test after the next crash runs at once. A run in which no worker ends starts none.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace testrun {

class WorkerHandle;
class WorkerPool;

class WorkerReserve {
 public:
  // Workers start through `pool`, which outlives the reserve.
  explicit WorkerReserve(WorkerPool& pool);
  WorkerReserve(const WorkerReserve&) = delete;
  WorkerReserve& operator=(const WorkerReserve&) = delete;
  // Waits for a start under way and ends the worker kept.
  ~WorkerReserve();

  // From now on, keeps a worker ready (its output captured or not, as `capture` says).
  void want(bool capture);
  // The worker kept ready, when there is one and it is alive; another is started.
  std::unique_ptr<WorkerHandle> take();

 private:
  void keep();  // the reserve's thread

  WorkerPool& pool_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool wanted_ = false;
  bool capture_ = true;
  bool ending_ = false;
  std::unique_ptr<WorkerHandle> ready_;
  std::thread thread_;
};

}  // namespace testrun
