#pragma once
// IWYU pragma: private
// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) end the programs
// it started first. They are blocked in the calling thread, and so in every thread
// it starts afterwards (call this before starting any), and a thread of their own
// waits for them: on one, it kills every recorded program group, removes every
// recorded worker folder, and ends this process by the same signal, as the signal
// alone would have. Started programs get their signals back to the default, unblocked.

namespace testrun {

void end_program_processes_on_signals();

}  // namespace testrun
