#include "testrun/execution/forked_child.h"

#include <pthread.h>

#include <mutex>

#include "testrun/core/console_lock.h"
#include "testrun/execution/capture.h"
#include "testrun/execution/exit_trap.h"
#include "testrun/execution/fatal_exit.h"

namespace testrun {
namespace {

// Runs in the child, on its only thread, right after the fork.
void undo_run_in_child() {
  disarm_exit_trap();
  FatalHandlers::restore_previous_in_forked_child();
  reset_console_lock_in_forked_child();
  release_standard_streams_in_forked_child();
}

}  // namespace

void reset_run_in_forked_children() {
  static std::once_flag registered;
  std::call_once(registered,
                 [] { static_cast<void>(::pthread_atfork(nullptr, nullptr, undo_run_in_child)); });
}

}  // namespace testrun
