#include "testrun/run/launch_modes.h"

#include <cstdlib>

namespace testrun {
namespace {

constexpr LaunchMode launch_modes[] = {
    {Isolation::Thread, "thread", false, make_thread_mode},
    {Isolation::Process, "process", true, make_process_mode},
    {Isolation::Worker, "worker", true, make_worker_mode},
};

}  // namespace

const LaunchMode& launch_mode(Isolation isolation) {
  for (const LaunchMode& mode : launch_modes) {
    if (mode.isolation == isolation) return mode;
  }
  std::abort();  // every value the setting takes has its row
}

std::shared_ptr<TestLauncher> make_test_launcher(const RunSettings& run) {
  return launch_mode(run.isolation.isolation).make(run);
}

std::string isolation_text(const IsolationSettings& isolation) {
  const LaunchMode& mode = launch_mode(isolation.isolation);
  std::string text = mode.name;
  if (mode.starts_processes) text += isolation.process_start == ProcessStart::Fork ? " (fork)" : " (spawn)";
  return text;
}

}  // namespace testrun
