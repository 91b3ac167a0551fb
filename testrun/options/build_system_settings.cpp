/*
 * Collects the build system's settings through the given lookup. The shard pair is read and
 * validated first, and an error there ends the reading before the other settings are looked up.
 * Those are passed on as found, without any check of their content.
 */
#include "testrun/options/build_system_settings.h"

#include "testrun/options/number_parse.h"

namespace testrun {
namespace {

std::string quoted_setting(std::string_view name, std::string_view value) {
  return std::string(name) + " is `" + std::string(value) + "`";
}

std::variant<std::optional<Shard>, FatalSettingError> read_shard(const EnvLookup& env) {
  const std::optional<std::string> total_text = env(env_names::total_shards);
  const std::optional<std::string> index_text = env(env_names::shard_index);
  // Neither variable set means an unsharded run, which is not an error.
  if (!total_text && !index_text) return std::optional<Shard>();
  if (!total_text || !index_text) {
    const char* given = total_text ? env_names::total_shards : env_names::shard_index;
    const char* missing = total_text ? env_names::shard_index : env_names::total_shards;
    return FatalSettingError{std::string(given) + " is set without " + missing + "; set both or neither."};
  }
  const auto total = parse_decimal<std::size_t>(*total_text);
  const std::size_t* total_count = std::get_if<std::size_t>(&total);
  // The total is judged before the index, so when both are bad the message names the total. Zero
  // is refused because no index could be below it.
  if (total_count == nullptr || *total_count == 0) {
    return FatalSettingError{quoted_setting(env_names::total_shards, *total_text) +
                             ", should be a positive integer."};
  }
  const auto index = parse_decimal<std::size_t>(*index_text);
  const std::size_t* index_number = std::get_if<std::size_t>(&index);
  if (index_number == nullptr) {
    return FatalSettingError{quoted_setting(env_names::shard_index, *index_text) +
                             ", should be a non-negative integer."};
  }
  // With a total of 4 the indexes 0 to 3 pass, while 4 gives "TEST_SHARD_INDEX is `4`, should be
  // less than TEST_TOTAL_SHARDS (4)."
  if (*index_number >= *total_count) {
    return FatalSettingError{quoted_setting(env_names::shard_index, *index_text) + ", should be less than " +
                             env_names::total_shards + " (" + std::to_string(*total_count) + ")."};
  }
  return std::optional<Shard>(Shard{*index_number, *total_count});
}

}  // namespace

std::variant<BuildSystemSettings, FatalSettingError> read_build_system_settings(const EnvLookup& env) {
  auto shard = read_shard(env);
  // Only the error alternative returns here, so the std::get below cannot throw.
  if (auto* error = std::get_if<FatalSettingError>(&shard)) return std::move(*error);
  BuildSystemSettings settings;
  settings.shard = std::get<std::optional<Shard>>(shard);
  settings.shard_status_file = env(env_names::shard_status_file);
  settings.xml_output_file = env(env_names::xml_output_file);
  settings.test_only = env(env_names::test_only);
  return settings;
}

}  // namespace testrun
