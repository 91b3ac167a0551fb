// Process mode: each test runs in a child process of its own, watched by a thread of
// this process, which stops it at the hard time-out.

#include "testrun/isolation/test_process.h"
#include "testrun/run/launch_modes.h"

namespace testrun {
namespace {

class ProcessLane final : public LaneLauncher {
 public:
  explicit ProcessLane(std::shared_ptr<ProcessLauncher> processes) : processes_(std::move(processes)) {}

  std::optional<RunningTest> launch(const std::shared_ptr<LaunchSettings>& settings, std::size_t id,
                                    const TestDescriptor& descriptor) override {
    return processes_->launch(settings, id, descriptor);
  }

 private:
  std::shared_ptr<ProcessLauncher> processes_;
};

class ProcessMode final : public TestLauncher {
 public:
  explicit ProcessMode(const RunSettings& run)
      : processes_(std::make_shared<ProcessLauncher>(run.isolation.timeout, run.spawners,
                                                     run.isolation.process_start == ProcessStart::Spawn)) {}

  std::unique_ptr<LaneLauncher> open_lane(LaunchSettings& /*settings*/) override {
    return std::make_unique<ProcessLane>(processes_);
  }
  bool runs_in_processes() const override { return true; }
  bool stops_timed_out_tests() const override { return true; }
  // A test's process runs wherever the system places it.
  bool runs_on_launching_processor() const override { return false; }

 private:
  std::shared_ptr<ProcessLauncher> processes_;
};

}  // namespace

std::shared_ptr<TestLauncher> make_process_mode(const RunSettings& run) {
  return std::make_shared<ProcessMode>(run);
}

}  // namespace testrun
