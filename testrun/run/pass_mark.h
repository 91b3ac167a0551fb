#pragma once
// IWYU pragma: private
// The pass mark (TESTRUN_PASS_MARK) at the end of the process.
//
// After a run that succeeded, the mark is written to standard output as the process
// ends with status 0: once main has returned and every exit handler has run (a leak
// checker's included), so that nothing which changes the status afterwards can
// follow it. A process that ends another way (a test's _exit or quick_exit, a
// crash, a non-zero status) writes none.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "testrun/options/parse_errors.h"

namespace testrun {

// Reads the setting and removes it from the process's environment, so that neither
// the tests nor the programs they start can read it from there.
std::variant<std::optional<std::string>, FatalSettingError> take_pass_mark_setting();

// Writes `mark` (at most pass_mark_limit bytes) and a line feed when the process
// ends with status 0. Where the C library cannot tell the status (not glibc), it is
// written at any end through exit.
void write_pass_mark_at_exit(std::string_view mark);

// In a child forked after write_pass_mark_at_exit: the child writes none.
void cancel_pass_mark_in_forked_child();

}  // namespace testrun
