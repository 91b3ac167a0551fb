#pragma once
// IWYU pragma: private
// Ending the process on failures that cannot be caught as one test's failure.

#include <csignal>
#include <cstddef>
#include <exception>
#include <memory>
#include <string_view>

namespace testrun {

// The runner's own fatal stop (an invalid setting, a thread that cannot be started):
// "fatal error: <message>" on standard error, status 101.
[[noreturn]] void fatal_error(std::string_view message);

// Installs, for its lifetime, the handlers of failures that end the whole process:
// std::terminate (an exception escaping where it cannot be caught) and the fatal
// signals SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. Each first writes the failing
// thread's captured output to standard output, holding both console streams for
// good, then reports on standard error and ends the process with status 101.
class FatalHandlers {
 public:
  FatalHandlers();
  ~FatalHandlers();
  FatalHandlers(const FatalHandlers&) = delete;
  FatalHandlers& operator=(const FatalHandlers&) = delete;

  // In a child forked while handlers are installed: puts back the handlers they
  // replaced, so that a crash in the child ends it as it would without them.
  static void restore_previous_in_forked_child();

 private:
  std::terminate_handler previous_terminate_;
  struct sigaction previous_actions_[5];
};

// The size of the alternate signal stack a test's thread gets.
inline constexpr std::size_t alternate_signal_stack_size = std::size_t{64} * 1024;

// Makes `size` bytes at `memory` the calling thread's alternate signal stack for the
// rest of the thread's life (the memory must outlive the thread); false if refused.
bool install_alternate_signal_stack(char* memory, std::size_t size);

// An alternate signal stack for the calling thread, so that a stack overflow in a
// test or benchmark still reaches the fatal-signal handler. The thread's previous
// alternate stack, if any, is restored when it is destroyed.
class AlternateSignalStack {
 public:
  AlternateSignalStack();
  ~AlternateSignalStack();
  AlternateSignalStack(const AlternateSignalStack&) = delete;
  AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

 private:
  std::unique_ptr<char[]> memory_;
  stack_t previous_{};
  bool installed_ = false;
};

// The fatal report for a failure that is not a signal (a call of exit, for one):
// the calling thread's captured output, then "thread '<name>' (<id>) ended the
// process: <reason>", then C stdio is flushed and the process ends with status 101.
[[noreturn]] void end_process_for(std::string_view reason);

}  // namespace testrun
