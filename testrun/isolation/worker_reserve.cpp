#include "testrun/isolation/worker_reserve.h"

#include <system_error>
#include <variant>

#include "testrun/isolation/test_process.h"
#include "testrun/isolation/worker_handle.h"
#include "testrun/isolation/worker_pool.h"

namespace testrun {

WorkerReserve::WorkerReserve(WorkerPool& pool) : pool_(pool) {}

WorkerReserve::~WorkerReserve() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (ready_) pool_.forget(ready_->process());
}

void WorkerReserve::want(bool capture) {
  std::lock_guard lock(mutex_);
  if (wanted_ || ending_) return;
  wanted_ = true;
  capture_ = capture;
  try {
    thread_ = std::thread([this] { keep(); });
  } catch (const std::system_error&) {
    wanted_ = false;  // no thread: workers start when they are needed, as before
    return;
  }
}

std::unique_ptr<WorkerHandle> WorkerReserve::take() {
  std::unique_lock lock(mutex_);
  std::unique_ptr<WorkerHandle> worker = std::move(ready_);
  lock.unlock();
  changed_.notify_all();
  if (worker && worker->ended()) {
    pool_.forget(worker->process());
    return nullptr;
  }
  return worker;
}

void WorkerReserve::keep() {
  // Started by a thread that may be kept on one processor: the reserve's work, and
  // workers spawned from it, belong on any.
  pool_.processors().release_current_thread();
  std::unique_lock lock(mutex_);
  // The thread lives as long as the reserve, even when it starts no more workers: a
  // worker spawned from the program file ends with the thread that spawned it, and
  // a slot may be running tests on one.
  bool starting = true;
  for (;;) {
    changed_.wait(lock, [&] { return ending_ || (starting && !ready_); });
    if (ending_) return;
    if (pool_.stopping()) {
      starting = false;
      continue;
    }
    const WorkerHandle::Start how{capture_, nullptr, -1};
    lock.unlock();
    std::unique_ptr<WorkerHandle> worker;
    auto started = WorkerHandle::start(pool_.launcher(), how);
    if (auto* handle = std::get_if<std::unique_ptr<WorkerHandle>>(&started)) worker = std::move(*handle);
    const bool kept = worker && pool_.enlist(worker->process());
    if (!kept) worker.reset();  // ended here, outside the lock
    lock.lock();
    // A start that fails is not tried again: workers start when needed, as before.
    if (!kept) {
      starting = false;
      continue;
    }
    ready_ = std::move(worker);
  }
}
}  // namespace testrun
