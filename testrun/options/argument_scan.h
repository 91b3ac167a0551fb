#pragma once
// IWYU pragma: private
// Sorting the runner's arguments into option occurrences and free arguments.

#include <array>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "testrun/options/option_table.h"
#include "testrun/options/parse_errors.h"

namespace testrun {

struct ScannedArguments {
  // One entry per occurrence of each option, indexed by OptionId; empty texts for flags.
  std::array<std::vector<std::string>, option_count> occurrences;
  // The arguments that are not options, in the order given.
  std::vector<std::string> free_arguments;

  bool given(OptionId id) const { return !values(id).empty(); }
  const std::vector<std::string>& values(OptionId id) const {
    return occurrences[static_cast<std::size_t>(id)];
  }
  // The value of an option that was given; nullptr when it was not.
  const std::string* value(OptionId id) const { return given(id) ? &values(id).front() : nullptr; }
};

// Reads `arguments` (the process arguments after the program path) left to right. Fails
// on the first unrecognised option, missing value or value given to a flag, and then on
// any option but --skip that occurred more than once (examined in table order).
std::variant<ScannedArguments, OptionError> scan_arguments(std::span<const std::string> arguments);

}  // namespace testrun
