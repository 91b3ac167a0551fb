#pragma once
// IWYU pragma: private
// The runner's help text.

#include <string>
#include <string_view>

#include "testrun/options/option_table.h"

namespace testrun {

// The whole help: usage line with `program_path`, one row per listed option, closing text.
std::string runner_help_text(std::string_view program_path);

// One option's help row: names and placeholder in a 24-column field, then the help text
// wrapped at 54 characters, continuation rows indented by 24 blanks. No final line feed.
std::string option_help_row(const OptionSpec& spec);

}  // namespace testrun
