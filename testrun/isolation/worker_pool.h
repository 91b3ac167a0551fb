#pragma once
// IWYU pragma: private
// What the worker slots of one run share: how a worker starts, where each test
// stands in the table as given (run orders name tests by that position), whether
// the backtrace hint has been shown, the worker kept in reserve once one has ended,
// and the stop of every worker at once.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "testrun/core/cpu_placement.h"
#include "testrun/core/descriptor.h"
#include "testrun/isolation/worker_reserve.h"
#include "testrun/options/isolation_settings.h"

namespace testrun {

class ProcessLauncher;
class StartedProcess;

class WorkerPool {
 public:
  // Workers start through `launcher` and run the tests of `table_as_given`; a test
  // past `timeout` is stopped. `processors` are those the run may use, which a
  // worker started by a thread kept on one processor gets back.
  WorkerPool(std::span<const TestDescriptor> table_as_given, std::shared_ptr<ProcessLauncher> launcher,
             std::optional<HardTimeout> timeout, CpuPlacement processors);

  // The position of the test named `name` in the table as given.
  std::optional<std::uint64_t> index_of(std::string_view name) const;

  ProcessLauncher& launcher() const { return *launcher_; }
  const std::optional<HardTimeout>& timeout() const { return timeout_; }
  const CpuPlacement& processors() const { return processors_; }

  bool hint_shown() const { return hint_shown_.load(); }
  void note_hint_shown() { hint_shown_.store(true); }

  // Keeps a running worker within reach of stop_all() until it is forgotten; false
  // (and the worker is not kept) once the pool is stopping.
  bool enlist(const std::shared_ptr<StartedProcess>& worker);
  void forget(const std::shared_ptr<StartedProcess>& worker);

  // The reserve of workers started ahead of need.
  WorkerReserve& reserve() { return reserve_; }

  // Kills every worker (and its process group) at once, and waits a few seconds at
  // most until they are gone; no worker starts after this.
  void stop_all();
  bool stopping() const;

 private:
  std::unordered_map<std::string_view, std::uint64_t> index_;
  std::shared_ptr<ProcessLauncher> launcher_;
  std::optional<HardTimeout> timeout_;
  CpuPlacement processors_;
  std::atomic<bool> hint_shown_{false};
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<StartedProcess>> running_;
  WorkerReserve reserve_{*this};  // last: its thread uses the rest
};

}  // namespace testrun
