/*
 * Ties each isolation value to its launcher through one table row, which both lookups below go
 * through, so a new isolation value needs a row here or launch_mode aborts the program.
 */
#include "testrun/run/launch_modes.h"

#include <cstdlib>

namespace testrun {
namespace {

constexpr LaunchMode modes[] = {
    {Isolation::Thread, "thread", false, make_thread_mode},
    {Isolation::Process, "process", true, make_process_mode},
    {Isolation::Worker, "worker", true, make_worker_mode},
};

}  // namespace

std::span<const LaunchMode> launch_modes() { return modes; }

const LaunchMode& launch_mode(Isolation isolation) {
  for (const LaunchMode& mode : modes) {
    if (mode.isolation == isolation) return mode;
  }
  std::abort();  // every value the setting takes has its row
}

std::shared_ptr<TestLauncher> make_test_launcher(const RunSettings& run) {
  return launch_mode(run.isolation.isolation).make(run);
}

}  // namespace testrun
