#pragma once
// IWYU pragma: private
// How a worker process ends when something in it calls exit().
//
// A worker runs one test after another, as thread mode does, but a test that calls
// exit() must fail alone, as it does in a process of its own. Once installed, a call
// of exit() in the worker ends it at once with the status given, skipping the exit
// handlers and static destructors that would run next (they may wait on locks that
// the worker's other threads hold); the runner then fails the test that was running
// with that status. A process that a test forks from the worker exits as usual.

namespace testrun {

// Installs the handler, once per process; call it in the worker process itself.
void end_worker_at_exit();

}  // namespace testrun
