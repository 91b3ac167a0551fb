/*
 * Reports an ignored entry through the queue without touching the lane, and hands any other entry
 * to the lane, whose answer is passed on unchanged.
 */
#include "testrun/run/launch_test.h"

namespace testrun {

std::optional<RunningTest> launch_test(LaneLauncher& lane, const std::shared_ptr<LaunchSettings>& settings,
                                       bool force_ignore, std::size_t id, const TestDescriptor& descriptor) {
  if (force_ignore || descriptor.ignore) {
    settings->queue.send(FinishedTest{id, descriptor, outcome::Ignored{}, std::nullopt, {}});
    return std::nullopt;
  }
  return lane.launch(settings, id, descriptor);
}

}  // namespace testrun
