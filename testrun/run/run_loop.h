#pragma once
// IWYU pragma: private
// The run: selection, ordering, launching at most the effective thread count of
// tests at once, counting their outcomes and telling every event to the listeners.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "testrun/core/descriptor.h"
#include "testrun/core/io_result.h"
#include "testrun/options/build_system_settings.h"
#include "testrun/options/isolation_settings.h"
#include "testrun/options/runner_options.h"
#include "testrun/reports/run_listener.h"
#include "testrun/run/last_results.h"

namespace testrun {

class SpawnerSupply;

struct RunSettings {
  std::size_t thread_count = 1;      // effective thread count, at least 1
  std::size_t stack_size = 2 << 20;  // bytes per test thread
  // How long a test runs before it is reported as running long (with several threads).
  std::chrono::nanoseconds long_running_after = std::chrono::seconds(60);
  std::optional<Shard> shard;  // run only this shard of the selected entries
  // An earlier run's results: its failures run first (or alone), its times cut the shards.
  std::optional<LastResultsOrder> last_results;
  // Thread or process per test, and the hard time-out.
  IsolationSettings isolation;
  // The spawners that start test processes, if any (else the runner starts them
  // from the program file).
  std::shared_ptr<SpawnerSupply> spawners;
  // The table of tests as the program gave it, before name order: worker processes
  // find a test by its position there.
  std::span<const TestDescriptor> table_as_given;
  // How many more times a failed test runs, unless its own option says otherwise.
  std::size_t retries = 0;
};

// Runs the registry's selected entries, telling `listeners` (usually a RunListeners
// list) of every event; answers whether the run succeeded, or the output error that
// stopped it.
IoValue<bool> run_tests(const RunnerOptions& options, std::span<const TestDescriptor> registry,
                        RunListener& listeners, const RunSettings& settings);

}  // namespace testrun
