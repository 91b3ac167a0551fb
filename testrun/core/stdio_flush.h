#pragma once
// IWYU pragma: private
// Flushing C stdio on the way out of the process without waiting on a stream's lock.
//
// A test may hold a stream's lock for good: a thread blocked reading standard input
// holds stdin's, and flockfile holds any. fflush(nullptr) waits on every stream's
// lock, so the paths that end the process while tests may still run use this instead.

namespace testrun {

// Flushes C stdio's buffered output without ever waiting on a lock, right before
// the process ends. When this is the process's only thread and the standard
// streams' locks are free, every stream is flushed, as fflush(nullptr) does;
// otherwise standard output and standard error are flushed where their locks are
// free (one whose lock is taken stops locking, so that nothing waits on it after
// this), and other streams are left as they are.
void flush_c_stdio_without_waiting();

}  // namespace testrun
