#pragma once
// IWYU pragma: private
// The child side of process isolation: a process started by the runner to run one
// test runs it, hands back its result and ends, without reading options or
// reporting anything itself.

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "testrun/core/descriptor.h"

namespace testrun {

// The settings through which the runner tells its child what to do; a child removes
// them from its environment before the test runs, so that programs the test starts
// do not take them as theirs.
namespace child_env {
inline constexpr std::string_view prefix = "TESTRUN_ISOLATED_";
inline constexpr const char* test = "TESTRUN_ISOLATED_TEST";              // the test's exact name
inline constexpr const char* result_fd = "TESTRUN_ISOLATED_RESULT_FD";    // where the result goes
inline constexpr const char* parent = "TESTRUN_ISOLATED_PARENT";          // the runner's process id
inline constexpr const char* hint_shown = "TESTRUN_ISOLATED_HINT_SHOWN";  // "1": no backtrace hint
inline constexpr const char* spawner = "TESTRUN_ISOLATED_SPAWNER";        // serve as a spawner on this socket
}  // namespace child_env

// The descriptor number on which a child started from the program file finds where
// its result goes; it moves it out of the test's way before the test runs.
inline constexpr int child_result_descriptor = 3;
// The descriptor number on which a spawner started from the program file finds its socket.
inline constexpr int child_spawner_descriptor = 3;

// Makes this process a test process: it ends with `parent` (at once when its parent
// is no longer that process), the fatal signals get their default actions, SIGPIPE
// is ignored and C stdio is unbuffered.
void prepare_test_process(std::optional<pid_t> parent);

struct ChildResult;

// Calls the test's function on the calling thread, named after the test for the
// time of the call; sets `result` to how it went, how long it took, and whether its
// failure report wrote the backtrace hint. A test that ends the thread (pthread_exit)
// fails: `result` says so, and the thread goes on ending.
void run_test_on_this_thread(const TestDescriptor& descriptor, std::optional<ChildResult>& result);

// Runs `descriptor` in this process, which becomes a test process: the fatal
// signals get their default actions, C stdio is unbuffered, the result goes to
// `result_fd` (kept close-on-exec and off the descriptors 0 to 9, so that no
// program the test starts can write to it) and the process ends with status 0 (a
// test that crashes or exits ends it its own way, which is how the runner tells).
// With `parent`, the process ends at once when its parent is no longer that
// process, and with its parent later.
[[noreturn]] void run_isolated_test(const TestDescriptor& descriptor, int result_fd, bool hint_shown,
                                    std::optional<pid_t> parent);

// Removes the settings to a child from the environment, so that programs the test
// starts do not see them; called before this process has other threads.
void forget_child_settings();

// Ends a child that cannot do what it was started for, as a test process whose
// set-up failed: with `why` on its standard error and the set-up failure's status.
[[noreturn]] void give_up_as_child(std::string_view why, std::optional<pid_t> parent);

}  // namespace testrun
