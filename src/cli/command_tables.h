#pragma once
// The constant command tables of `tovra`: the root's commands and the `live` group's.

#include <cstddef>

#include "cli/command_def.h"

namespace tovra::cli {

inline constexpr std::size_t top_level_command_count = 28;
inline constexpr std::size_t live_command_count = 13;

extern const CommandDef top_level_commands[top_level_command_count];
extern const CommandDef live_commands[live_command_count];

}  // namespace tovra::cli
