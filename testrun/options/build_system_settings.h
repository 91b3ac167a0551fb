#pragma once
// IWYU pragma: private
// The settings through which build systems and test runners drive a test program:
// which shard of the selected tests to run, a second copy of the results as a JUnit
// document, one more name filter and a file that says the program shards.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "testrun/core/environment.h"
#include "testrun/options/parse_errors.h"

namespace testrun {

namespace env_names {
inline constexpr const char* total_shards = "TEST_TOTAL_SHARDS";
inline constexpr const char* shard_index = "TEST_SHARD_INDEX";
inline constexpr const char* shard_status_file = "TEST_SHARD_STATUS_FILE";
inline constexpr const char* xml_output_file = "XML_OUTPUT_FILE";
inline constexpr const char* test_only = "TESTBRIDGE_TEST_ONLY";
inline constexpr const char* premature_exit_file = "TEST_PREMATURE_EXIT_FILE";
}  // namespace env_names

// One of `total` shards of a run; always index < total.
struct Shard {
  std::size_t index = 0;
  std::size_t total = 1;
};

// A setting counts as given when it is present, even with an empty value; paths and
// the filter are taken byte for byte.
struct BuildSystemSettings {
  std::optional<Shard> shard;                    // both shard settings, validated
  std::optional<std::string> shard_status_file;  // to be created: the program shards
  std::optional<std::string> xml_output_file;    // where the run's JUnit document goes too
  std::optional<std::string> test_only;          // a name filter as if on the command line
};

// Reads the settings above. The two shard settings must come together, as decimal
// numbers with 0 <= index < total; anything else is a fatal setting error.
std::variant<BuildSystemSettings, FatalSettingError> read_build_system_settings(const EnvLookup& env);

}  // namespace testrun
