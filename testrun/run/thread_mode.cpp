// Thread mode: each test runs on a thread of this process.

#include "testrun/run/launch_modes.h"

namespace testrun {
namespace {

class ThreadLane final : public LaneLauncher {
 public:
  std::optional<RunningTest> launch(const std::shared_ptr<LaunchSettings>& settings, std::size_t id,
                                    const TestDescriptor& descriptor) override {
    return launch_test_on_thread(settings, id, descriptor);
  }
};

class ThreadMode final : public TestLauncher {
 public:
  std::unique_ptr<LaneLauncher> open_lane(LaunchSettings& /*settings*/) override {
    return std::make_unique<ThreadLane>();
  }
};

}  // namespace

std::shared_ptr<TestLauncher> make_thread_mode(const RunSettings& /*run*/) {
  return std::make_shared<ThreadMode>();
}

}  // namespace testrun
