#pragma once
// IWYU pragma: private
// One lock over the process's standard output and standard error: every console
// write of the runner takes it, so a fatal report can hold both streams for good
// and nothing else interleaves with it.

#include <string_view>

namespace testrun {

// Takes the console lock for the calling thread's write; released by the destructor.
class ConsoleWriteGuard {
 public:
  ConsoleWriteGuard();
  ~ConsoleWriteGuard();
  ConsoleWriteGuard(const ConsoleWriteGuard&) = delete;
  ConsoleWriteGuard& operator=(const ConsoleWriteGuard&) = delete;

 private:
  bool locked_here_;
};

// Takes the console lock and never gives it back (the process is about to end).
void hold_console_for_fatal_exit();

// Writes all of `bytes` to `fd` without taking the lock; for the fatal path, which holds it.
void write_all_while_console_held(int fd, std::string_view bytes);

// In a child forked from a process whose other threads may hold the lock: a fresh,
// free lock (the holder does not exist in the child).
void reset_console_lock_in_forked_child();

}  // namespace testrun
