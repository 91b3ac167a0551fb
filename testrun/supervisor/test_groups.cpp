/*
 * Reads the setting that puts tests into named groups with a bound, and finds the group of a test.
 * Parsing cuts the text into parts, each adding one rule and, for a new name, one group; the first
 * bad part ends it with a message. Lookup then goes through the rules in the order written.
 */
#include "testrun/supervisor/test_groups.h"

#include <algorithm>
#include <charconv>

#include "testrun/options/settings.h"
#include "testrun/programs/gtest_filter.h"

namespace testrun {
namespace {

// The bound after a group's `/`: a whole number of 1 or more.
std::optional<unsigned> parse_bound(std::string_view text) {
  // The whole text must be digits: `4` gives 4, while an empty text, `0`, `+4`, `4x` and a number
  // too large for unsigned are refused.
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stopped, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stopped != end || value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::variant<TestGroups, std::string> TestGroups::parse(std::string_view value) {
  TestGroups groups;
  while (!value.empty()) {
    const std::size_t semicolon = value.find(';');
    const std::string_view part = value.substr(0, semicolon);
    value = semicolon == std::string_view::npos ? std::string_view() : value.substr(semicolon + 1);
    if (part.empty()) continue;  // `a=A.*;` and `;;` name no group
    // Built by appending: g++ 12 at -O3 takes `"`" + std::string(...)` for an overlapping copy.
    std::string quoted = "`";
    quoted.append(part);
    quoted += '`';
    // The first `=` splits the part, so any later one belongs to the patterns.
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos) return quoted + " has no `=`";
    std::string_view name = part.substr(0, equals);
    const std::string_view patterns = part.substr(equals + 1);
    unsigned at_once = 1;
    if (const std::size_t slash = name.find('/'); slash != std::string_view::npos) {
      // `db/2=Db.*` gives name `db`, bound 2 and patterns `Db.*`; without a slash the bound is 1.
      const std::optional<unsigned> bound = parse_bound(name.substr(slash + 1));
      if (!bound)
        return quoted + " gives K `" + std::string(name.substr(slash + 1)) + "`, should be 1 or more";
      at_once = *bound;
      name = name.substr(0, slash);
    }
    if (name.empty()) return quoted + " names no group";
    if (patterns.empty()) return quoted + " gives no pattern";
    auto known = std::find_if(groups.groups_.begin(), groups.groups_.end(),
                              [&](const TestGroup& group) { return group.name == name; });
    if (known == groups.groups_.end()) {
      groups.groups_.push_back(TestGroup{std::string(name), at_once});
      // push_back may have moved the groups, so the iterator is taken anew.
      known = groups.groups_.end() - 1;
    }
    // A repeated name adds a rule to the same group and the smallest bound wins:
    // `db/4=A.*;db/2=B.*` gives 2, and `db/4=A.*;db=B.*` gives 1.
    known->at_once = std::min(known->at_once, at_once);
    // The rule stores an index because it stays valid when the vector of groups grows.
    groups.rules_.push_back(
        Rule{static_cast<std::size_t>(known - groups.groups_.begin()), std::string(patterns)});
  }
  return groups;
}

// The first matching rule wins, so a test belongs to at most one group and narrower patterns must
// come first.
std::optional<std::size_t> TestGroups::group_of(std::string_view name) const {
  for (const Rule& rule : rules_) {
    if (gtest_filter_selects(rule.patterns, name)) return rule.group;
  }
  return std::nullopt;
}

std::variant<TestGroups, std::string> read_test_groups(const EnvLookup& env) {
  const std::string setting = env_names::groups;
  if (const std::optional<std::string> value = present_setting(env, env_names::groups)) {
    std::variant<TestGroups, std::string> parsed = TestGroups::parse(*value);
    if (auto* problem = std::get_if<std::string>(&parsed)) {
      return setting + " is `" + *value + "`: " + *problem +
             " (groups are NAME=PATTERNS or NAME/K=PATTERNS, separated by `;`)";
    }
    return parsed;
  }
  if (env(env_names::groups)) return setting + " is not valid UTF-8";
  // An unset variable is no error: it gives no groups.
  return TestGroups();
}

}  // namespace testrun
