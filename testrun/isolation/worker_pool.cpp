/*
 * Maps test names to table positions and tracks the running workers so that they can be killed
 * together. One mutex guards both the list and the stopping flag, so a worker is either listed
 * before stop_all() copies the list or refused by enlist().
 */
#include "testrun/isolation/worker_pool.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "testrun/isolation/started_process.h"

namespace testrun {
namespace {

// How long stop_all() waits for the killed workers to be gone.
constexpr auto stop_wait = std::chrono::seconds(5);

}  // namespace

WorkerPool::WorkerPool(std::span<const TestDescriptor> table_as_given,
                       std::shared_ptr<ProcessLauncher> launcher, std::optional<HardTimeout> timeout,
                       CpuPlacement processors)
    : launcher_(std::move(launcher)), timeout_(std::move(timeout)), processors_(std::move(processors)) {
  index_.reserve(table_as_given.size());
  // The keys are views, so the names must outlive the pool. Of two equal names, emplace keeps the
  // first position.
  for (std::size_t i = 0; i < table_as_given.size(); ++i) index_.emplace(table_as_given[i].name, i);
}

std::optional<std::uint64_t> WorkerPool::index_of(std::string_view name) const {
  const auto found = index_.find(name);
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

bool WorkerPool::enlist(const std::shared_ptr<StartedProcess>& worker) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  running_.push_back(worker);
  return true;
}

void WorkerPool::forget(const std::shared_ptr<StartedProcess>& worker) {
  std::lock_guard lock(mutex_);
  // Matches by pointer; a worker not in the list changes nothing.
  running_.erase(std::remove(running_.begin(), running_.end(), worker), running_.end());
}

void WorkerPool::stop_all() {
  std::vector<std::shared_ptr<StartedProcess>> stopped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The copy keeps each process object alive if its slot forgets it meanwhile, and lets the
    // waiting below run without the lock.
    stopped = running_;
  }
  // signal() reaches the worker's group too, and whatever its tests left in it.
  for (const std::shared_ptr<StartedProcess>& worker : stopped) worker->signal(SIGKILL);
  // The run ends soon after: it waits (a while at most) until the workers are gone.
  const auto deadline = std::chrono::steady_clock::now() + stop_wait;
  for (const std::shared_ptr<StartedProcess>& worker : stopped) {
    pollfd end{worker->end_descriptor(), POLLIN, 0};
    while (end.fd >= 0) {
      // The deadline is shared: if the first worker takes 3 s, the rest have 2 s between them.
      // Rounding up makes 0.4 ms left a 1 ms wait instead of a busy loop of zero waits.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      const int ready = ::poll(&end, 1, left > 0 ? static_cast<int>(left) : 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready != 0 || left <= 0) break;
    }
  }
}

bool WorkerPool::stopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

}  // namespace testrun
