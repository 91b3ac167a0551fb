#pragma once
// IWYU pragma: private
// Choosing how reports reach standard output, and whether they use colour.

#include <memory>

#include "testrun/core/environment.h"
#include "testrun/options/runner_options.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

// The output for a run or listing: a capability terminal when TERM names an entry
// that can be found and read; the built-in entry when TERM is set, its entry
// cannot be found and read, and MSYSCON is "mintty.exe"; plain standard output
// otherwise (this platform has no native console with text attributes).
std::unique_ptr<ReportOutput> choose_report_output(const EnvLookup& env);

// Whether the console reports colour their words: always, never, or (auto) when
// output is not left uncaptured and standard output is a terminal.
bool use_colour(ColorChoice color, bool no_capture, bool stdout_is_terminal);

}  // namespace testrun
