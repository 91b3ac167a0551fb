#pragma once
// IWYU pragma: private
// Groups of a GoogleTest program's tests that never run beyond their bound at once,
// as the `testrun` program reads them from TESTRUN_GROUPS:
//
//   TESTRUN_GROUPS='database=Db*.*:Store.*;ports/2=Net.*-Net.Local*'
//
// `;` separates groups; each is NAME=PATTERNS (one at a time) or NAME/K=PATTERNS (K at
// once, K >= 1), PATTERNS in GoogleTest's filter syntax. A test is in the group of
// the first entry whose patterns select it; a name given twice is one group, bound
// by the smallest K given for it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "testrun/core/environment.h"

namespace testrun {

namespace env_names {
inline constexpr const char* groups = "TESTRUN_GROUPS";
}  // namespace env_names

struct TestGroup {
  std::string name;
  unsigned at_once = 1;
};

class TestGroups {
 public:
  // The groups of `value`, or what is wrong with it.
  static std::variant<TestGroups, std::string> parse(std::string_view value);

  // Each group once, in the order first named.
  const std::vector<TestGroup>& groups() const { return groups_; }
  // The position in groups() of the group of the test named `name` ("Suite.Test").
  std::optional<std::size_t> group_of(std::string_view name) const;
  bool empty() const { return groups_.empty(); }

 private:
  struct Rule {
    std::size_t group;
    std::string patterns;
  };
  std::vector<TestGroup> groups_;
  std::vector<Rule> rules_;
};

// The setting's groups (none when it is absent or empty), or the message of the
// `error: ` line that a malformed value gets, naming the setting.
std::variant<TestGroups, std::string> read_test_groups(const EnvLookup& env);

}  // namespace testrun
