/*
 * Turns an empty selection into an error message, and selects tests for this only when the setting
 * is on.
 */
#include "testrun/run/empty_selection.h"

#include "testrun/options/setting_table.h"
#include "testrun/options/settings.h"
#include "testrun/run/selection.h"

namespace testrun {

std::optional<std::string> empty_selection_error(std::span<const TestDescriptor> registry,
                                                 const RunnerOptions& options, const EnvLookup& env) {
  if (!switch_setting_on(env, env_names::fail_if_no_tests)) return std::nullopt;
  // The shard is not passed in, so a shard left without any of the matching tests is no error
  // here.
  if (!select_tests(registry, options).empty()) return std::nullopt;
  return std::string("no test matches the filters, and ") + env_names::fail_if_no_tests +
         " makes a run without tests a failure";
}

}  // namespace testrun
