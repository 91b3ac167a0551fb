#pragma once
// IWYU pragma: private
// The failure report that a failed check writes before its failure travels to the runner.

#include <string>
#include <string_view>

#include "testrun/check/check.h"
#include "testrun/check/test_failure.h"
#include "testrun/core/thread_name.h"

namespace testrun {

// The report text: "\nthread '<name>' (<os thread id>) panicked at <file>:<line>:<col>:\n<message>\n".
std::string failure_report_text(std::string_view thread_name, long os_thread_id, std::string_view message,
                                SourcePosition position);

// Writes the report as the calling thread's standard error (into its capture on a
// test thread); the first report of the process is followed by the backtrace hint,
// unless backtraces are on.
void write_failure_report(std::string_view message, SourcePosition position);

// The report of a failed check: as above, and with backtraces on, the calls that
// led to the check, from its call site down to the test's function.
void write_check_failure_report(std::string_view message, SourcePosition position);

// The one-time hint written after the first failure report of the process: how to
// see where a failure was called from, or that this build cannot show it.
extern const std::string_view backtrace_hint;

// Whether the hint has been written; marking it written keeps later reports without
// it (in a test's own process, when the runner has already shown it).
bool backtrace_hint_written();
void mark_backtrace_hint_written();

}  // namespace testrun
