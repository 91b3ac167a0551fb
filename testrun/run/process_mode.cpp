// Process mode: each test runs in a child process of its own, watched by a thread of
// this process, which stops it at the hard time-out. The thread that launches tests
// asks a ring of spawners in turn, one for each test that may run at once: each
// answers at once with a process it forked ahead, and forks the next while the
// others answer, so that the starts of the tests that run at once overlap.

#include <algorithm>
#include <memory>
#include <vector>

#include "testrun/isolation/descriptor_budget.h"
#include "testrun/isolation/lane_spawner.h"
#include "testrun/isolation/test_process.h"
#include "testrun/run/launch_modes.h"

namespace testrun {
namespace {

class ProcessLane final : public LaneLauncher {
 public:
  ProcessLane(std::shared_ptr<ProcessLauncher> processes, std::size_t spawners)
      : processes_(std::move(processes)) {
    ring_.reserve(spawners);
    for (std::size_t i = 0; i < spawners; ++i)
      ring_.push_back(std::make_unique<LaneSpawner>(processes_->spawners()));
  }

  std::optional<RunningTest> launch(const std::shared_ptr<LaunchSettings>& settings, std::size_t id,
                                    const TestDescriptor& descriptor) override {
    LaneSpawner& spawner = *ring_[next_];
    next_ = (next_ + 1) % ring_.size();
    return processes_->launch(settings, id, descriptor, &spawner);
  }

 private:
  std::shared_ptr<ProcessLauncher> processes_;
  std::vector<std::unique_ptr<LaneSpawner>> ring_;  // each starts its spawner when first asked
  std::size_t next_ = 0;
};

class ProcessMode final : public TestLauncher {
 public:
  explicit ProcessMode(const RunSettings& run)
      : processes_(std::make_shared<ProcessLauncher>(run.isolation.timeout, run.spawners,
                                                     run.isolation.process_start == ProcessStart::Spawn)),
        spawners_(std::max<std::size_t>(1, test_processes_within_descriptor_limit(run.thread_count))) {}

  std::unique_ptr<LaneLauncher> open_lane(LaunchSettings& /*settings*/) override {
    return std::make_unique<ProcessLane>(processes_, spawners_);
  }
  bool runs_in_processes() const override { return true; }
  bool stops_timed_out_tests() const override { return true; }
  // A test's process runs wherever the system places it.
  bool runs_on_launching_processor() const override { return false; }

 private:
  std::shared_ptr<ProcessLauncher> processes_;
  std::size_t spawners_;  // in each lane's ring: one for each test that may run at once
};

}  // namespace

std::shared_ptr<TestLauncher> make_process_mode(const RunSettings& run) {
  return std::make_shared<ProcessMode>(run);
}

}  // namespace testrun
