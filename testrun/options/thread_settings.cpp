/*
 * Works out how many tests run at once and how large their thread stacks are. A bad thread-count
 * setting is a fatal error, whereas a bad stack-size setting gives way to the default.
 */
#include "testrun/options/thread_settings.h"

#include <optional>
#include <string>

#include "testrun/options/number_parse.h"
#include "testrun/options/settings.h"

namespace testrun {

std::variant<std::size_t, FatalSettingError> effective_thread_count(const RunnerOptions& options,
                                                                    const EnvLookup& env,
                                                                    std::size_t available_parallelism) {
  if (options.test_threads) return *options.test_threads;
  if (const std::optional<std::string> value = present_setting(env, env_names::threads)) {
    const auto number = parse_decimal<std::size_t>(*value);
    const std::size_t* count = std::get_if<std::size_t>(&number);
    // Zero parses as a number, so it needs its own test to reach the error below.
    if (count != nullptr && *count > 0) return *count;
    return FatalSettingError{std::string(env_names::threads) + " is `" + *value +
                             "`, should be a positive integer."};
  }
  return available_parallelism == 0 ? 1 : available_parallelism;
}

std::size_t test_thread_stack_size(const EnvLookup& env) {
  constexpr std::size_t default_stack_size = std::size_t{2} * 1024 * 1024;
  const std::optional<std::string> value = present_setting(env, env_names::min_stack);
  if (!value) return default_stack_size;
  const auto number = parse_decimal<std::size_t>(*value);
  const std::size_t* size = std::get_if<std::size_t>(&number);
  // Text that is not a number gives 2 MiB, or 2,097,152 bytes, while "0" is a number and is
  // returned as 0.
  return size != nullptr ? *size : default_stack_size;
}

}  // namespace testrun
