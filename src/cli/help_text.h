#pragma once
// Help and usage texts generated from command definitions. Generated only when a
// help text or a usage line is actually shown.

#include <span>
#include <string>
#include <string_view>

#include "cli/command_def.h"

namespace tovra::cli {

// The commands from the root down to the one described: {&root, &live, &start}.
using CommandPath = std::span<const CommandDef* const>;

// "Usage: tovra live start [OPTIONS] <ID>"; `program` stands for the root's name.
std::string usage_line(std::string_view program, CommandPath path);

// The full help of the last command of `path`: about, usage, and the Commands,
// Arguments and Options sections. Ends with a line feed.
std::string help_text(std::string_view program, CommandPath path);

}  // namespace tovra::cli
