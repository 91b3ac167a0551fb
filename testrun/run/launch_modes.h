#pragma once
// IWYU pragma: private
// The ways of launching tests, one row each: the isolation setting's value, what the
// run's page shows of it and the launcher that implements it.

#include <memory>
#include <span>

#include "testrun/options/isolation_settings.h"
#include "testrun/run/run_loop.h"
#include "testrun/run/test_launcher.h"

namespace testrun {

struct LaunchMode {
  Isolation isolation;
  // The setting's value.
  const char* name;
  // Whether the mode starts processes: the run starts its spawners first.
  bool starts_processes;
  std::shared_ptr<TestLauncher> (*make)(const RunSettings& run);
};

// Every row, in the order the setting's values are listed.
std::span<const LaunchMode> launch_modes();

// The row of `isolation`.
const LaunchMode& launch_mode(Isolation isolation);

// The launcher of the run's isolation.
std::shared_ptr<TestLauncher> make_test_launcher(const RunSettings& run);

// The launchers the rows name, each in a file of its own.
std::shared_ptr<TestLauncher> make_thread_mode(const RunSettings& run);
std::shared_ptr<TestLauncher> make_process_mode(const RunSettings& run);
std::shared_ptr<TestLauncher> make_worker_mode(const RunSettings& run);

}  // namespace testrun
