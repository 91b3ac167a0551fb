#pragma once
// IWYU pragma: private
// Processes that tests fork.
//
// A child forked by a test starts as a copy of the run's process, with what the run
// installed in it: the exit trap, the fatal-signal and terminate handlers, the
// capture of the standard streams (the forking thread's capture buffer included)
// and the console lock, which another thread, absent from the copy, may hold. A
// fork handler undoes all of them in the child, so that a test's helper process or
// hand-written death test behaves as it would without the runner: exit(0) ends it
// with status 0, abort() with SIGABRT, and what it writes to std::cout goes where
// C stdio's standard output goes.

namespace testrun {

// Registers the fork handler, once per process.
void reset_run_in_forked_children();

}  // namespace testrun
