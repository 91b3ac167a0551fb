// Worker mode: each lane runs its tests, one after another, on a worker process of its
// own, kept on the lane's processor; the lane's slot stops a test at the hard time-out.

#include "testrun/core/cpu_placement.h"
#include "testrun/isolation/test_process.h"
#include "testrun/isolation/worker_pool.h"
#include "testrun/isolation/worker_slot.h"
#include "testrun/run/launch_modes.h"

namespace testrun {
namespace {

class WorkerLane final : public LaneLauncher {
 public:
  // The worker is started as the lane opens, not at the first launch, so launch() can count on a
  // slot that has been started.
  WorkerLane(const std::shared_ptr<WorkerPool>& pool, LaunchSettings& settings) : slot_(pool) {
    slot_.start(settings);
  }

  std::optional<RunningTest> launch(const std::shared_ptr<LaunchSettings>& settings, std::size_t id,
                                    const TestDescriptor& descriptor) override {
    slot_.run(*settings, id, descriptor);
    // There is no RunningTest for the caller to wait on: the slot has taken the test, and
    // runs_to_end() tells the caller so.
    return std::nullopt;
  }
  std::optional<std::int64_t> next_pid() const override { return slot_.pid(); }
  bool runs_to_end() const override { return true; }
  void renew_process(LaunchSettings& settings) override { slot_.renew(settings); }

 private:
  WorkerSlot slot_;
};

// One pool serves every lane opened here. Each lane adds its own slot to it, which is why
// stop_all() can go to the pool without a list of lanes.
class WorkerMode final : public TestLauncher {
 public:
  // The same time-out goes to both the process launcher and the pool. Any process start other than
  // Spawn passes false for the launcher's last argument.
  explicit WorkerMode(const RunSettings& run)
      : pool_(std::make_shared<WorkerPool>(
            run.table_as_given,
            std::make_shared<ProcessLauncher>(run.isolation.timeout, run.spawners,
                                              run.isolation.process_start == ProcessStart::Spawn),
            run.isolation.timeout, CpuPlacement::of_this_process())) {}

  std::unique_ptr<LaneLauncher> open_lane(LaunchSettings& settings) override {
    return std::make_unique<WorkerLane>(pool_, settings);
  }
  bool runs_in_processes() const override { return true; }
  bool stops_timed_out_tests() const override { return true; }
  void stop_all() override { pool_->stop_all(); }

 private:
  std::shared_ptr<WorkerPool> pool_;
};

}  // namespace

std::shared_ptr<TestLauncher> make_worker_mode(const RunSettings& run) {
  return std::make_shared<WorkerMode>(run);
}

}  // namespace testrun
