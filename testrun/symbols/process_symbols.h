#pragma once
// IWYU pragma: private
// The names of this process's code: every module loaded when backtraces are turned
// on, with the symbols and lines of its file, read once and never changed, so that
// naming a frame afterwards allocates nothing and takes no lock (a fatal-signal
// handler names the frames of a crash with it).

#include <cstdint>
#include <optional>
#include <string_view>

#include "testrun/symbols/line_table.h"

namespace testrun::symbols {

struct FrameLocation {
  std::string_view module;   // the module's file, empty when no module holds the address
  std::uint64_t offset = 0;  // from the module's load address (the address in its file's layout)
  std::string_view function;
  std::optional<SourceLine> line;
};

// Turns backtraces on for the rest of the process: reads the modules loaded now
// and warms the unwinder up. Called once, early, while the process has one thread
// (again in a forked child, it does nothing: the copy has them).
void enable_backtraces();

// Whether backtraces are on. One load of a flag.
bool backtraces_enabled();

// Where `address` (of an instruction) lies. Allocates nothing; a module loaded
// after backtraces were turned on is not known.
FrameLocation locate(std::uintptr_t address);

}  // namespace testrun::symbols
