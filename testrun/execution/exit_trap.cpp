/*
 * Registers exit handlers that stay for the life of the process and read `armed` only when they
 * run. Armed, they divert the exit into end_process_for, which does not return; disarmed, they do
 * nothing and the exit goes on.
 */
#include "testrun/execution/exit_trap.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "testrun/execution/fatal_exit.h"

namespace testrun {
namespace {

std::atomic<bool> armed{false};

#if defined(__GLIBC__)
// glibc's on_exit hands the handler the status given to exit().
void on_exit_called(int status, void*) {
  if (armed.load()) end_process_for("the test called exit with status " + std::to_string(status));
}

bool register_handler() { return on_exit(on_exit_called, nullptr) == 0; }
#else
void on_exit_called() {
  if (armed.load()) end_process_for("the test called exit");
}

bool register_handler() { return std::atexit(on_exit_called) == 0; }
#endif

void on_quick_exit_called() {
  if (armed.load()) end_process_for("the test called quick_exit");
}

}  // namespace

void arm_exit_trap() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    static_cast<void>(register_handler());
    static_cast<void>(std::at_quick_exit(on_quick_exit_called));
  });
  // Stored outside call_once, so that a later call arms the trap again after a disarm.
  armed.store(true);
}

void disarm_exit_trap() { armed.store(false); }

}  // namespace testrun
