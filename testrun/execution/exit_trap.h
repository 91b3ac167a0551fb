#pragma once
// IWYU pragma: private
// Turning a call of exit() during a run into the fatal path.
//
// A test that calls std::exit would otherwise end the process with whatever status
// it gave (often 0), without the summary and with its captured output lost. While
// the trap is armed, exit() instead writes the calling thread's captured output and
// "thread '<name>' (<id>) ended the process: the test called exit with status <n>"
// (without the status where the C library cannot tell it), and the process ends
// with status 101. quick_exit() is trapped the same way ("the test called
// quick_exit"); _exit() and _Exit() cannot be. The runner arms it for the run and
// disarms it before it returns, so the program's own end stays untouched; a runner
// that judges exit statuses itself (tests in child processes, say) keeps it
// disarmed, and so does a process that a test forks (forked_child.h).

namespace testrun {

// Registers the exit handlers once per process and arms them.
void arm_exit_trap();

// Disarms it: exit() and quick_exit() behave as usual again.
void disarm_exit_trap();

// Arms the trap for its lifetime.
class ExitTrap {
 public:
  ExitTrap() { arm_exit_trap(); }
  ~ExitTrap() { disarm_exit_trap(); }
  ExitTrap(const ExitTrap&) = delete;
  ExitTrap& operator=(const ExitTrap&) = delete;
};

}  // namespace testrun
