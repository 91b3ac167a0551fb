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
// test thread); the first report of the process is followed by the backtrace hint.
void write_failure_report(std::string_view message, SourcePosition position);

// The one-time hint written after the first failure report of the process.
extern const std::string_view backtrace_hint;

// Whether the hint has been written; marking it written keeps later reports without
// it (in a test's own process, when the runner has already shown it).
bool backtrace_hint_written();
void mark_backtrace_hint_written();

}  // namespace testrun
