#pragma once
// IWYU pragma: private
// One way of launching the run's tests: on a thread of this process, in a test process
// of its own, on a worker process. The run loop knows only these two interfaces: it
// asks the launcher how its tests are to be driven, and opens a lane launcher for each
// of its threads that launch tests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "testrun/core/descriptor.h"
#include "testrun/execution/run_test.h"

namespace testrun {

// What one thread of the runner needs to launch tests in the run's way (a worker of
// its own, say); used by that thread alone.
class LaneLauncher {
 public:
  virtual ~LaneLauncher() = default;

  // Launches one test. Its FinishedTest always arrives through the settings' queue;
  // the result is the running test, or nothing when it ran on the calling thread.
  virtual std::optional<RunningTest> launch(const std::shared_ptr<LaunchSettings>& settings, std::size_t id,
                                            const TestDescriptor& descriptor) = 0;
  // The process that the next test will run in, where it is known before the launch
  // (a worker's): it names the test's process in the trace.
  virtual std::optional<std::int64_t> next_pid() const { return std::nullopt; }
  // Whether launch() runs each test to its end on the calling thread.
  virtual bool runs_to_end() const { return false; }
  // Before a test runs again after failing: the next test starts afresh, never in a
  // process that earlier tests ran in (a worker's) and may have left changed.
  virtual void renew_process(LaunchSettings& /*settings*/) {}
};

class TestLauncher {
 public:
  virtual ~TestLauncher() = default;

  // The lane launcher of the calling thread, which launches with `settings` (its
  // processor placement already set).
  virtual std::unique_ptr<LaneLauncher> open_lane(LaunchSettings& settings) = 0;
  // Whether tests run in processes that hold descriptors of the runner's while they
  // run (so that fewer run at once under a low descriptor limit).
  virtual bool runs_in_processes() const { return false; }
  // Whether the launcher stops a test past the hard time-out itself; else the run
  // loop gives it up.
  virtual bool stops_timed_out_tests() const { return false; }
  // Whether a test runs on the processor of the runner's thread that launched it, so
  // that keeping that thread on one processor (a lane) pays.
  virtual bool runs_on_launching_processor() const { return true; }
  // Stops the tests that lanes left running after the run stopped early.
  virtual void stop_all() {}
};

}  // namespace testrun
