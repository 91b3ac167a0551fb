#include "testrun/run/launch_test.h"

#include "testrun/isolation/test_process.h"
#include "testrun/isolation/worker_slot.h"

namespace testrun {

std::optional<RunningTest> launch_test(const std::shared_ptr<LaunchSettings>& settings, bool force_ignore,
                                       std::size_t id, const TestDescriptor& descriptor) {
  if (force_ignore || descriptor.ignore) {
    settings->queue.send(FinishedTest{id, descriptor, outcome::Ignored{}, std::nullopt, {}});
    return std::nullopt;
  }
  if (settings->processes) return settings->processes->launch(settings, id, descriptor);
  if (settings->worker) {
    settings->worker->run(*settings, id, descriptor);
    return std::nullopt;
  }
  return launch_test_on_thread(settings, id, descriptor);
}

}  // namespace testrun
