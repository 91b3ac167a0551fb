#include "testrun/execution/fatal_exit.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <span>
#include <string>
#include <typeinfo>

#include "testrun/check/check.h"
#include "testrun/core/console_lock.h"
#include "testrun/core/stdio_flush.h"
#include "testrun/core/thread_name.h"
#include "testrun/execution/capture.h"
#include "testrun/execution/crash_backtrace.h"

namespace testrun {
namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A fixed-size text builder that allocates nothing, for use in signal handlers.
class FixedText {
 public:
  void add(std::string_view text) {
    for (char c : text) {
      if (size_ < sizeof data_) data_[size_++] = c;
    }
  }
  void add_number(unsigned long value) {
    char digits[24];
    std::size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) add(std::string_view(&digits[--n], 1));
  }
  std::string_view view() const { return std::string_view(data_, size_); }

 private:
  char data_[1024] = {};
  std::size_t size_ = 0;
};

std::string_view signal_name(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "signal";
  }
}

// The fatal report: the failing thread's captured output to standard output, then
// "\nthread '<name>' (<id>) ended the process: <reason>\n" to standard error,
// followed by the backtrace of a crash when its frames were taken. C stdio is flushed only outside signal
// handlers, where that is safe, and without waiting on a stream's lock that a test holds.
[[noreturn]] void end_process_after_fatal_failure(std::string_view reason_head, std::string_view reason_tail,
                                                  bool flush_stdio = false,
                                                  std::span<const symbols::RawFrame> crash_frames = {}) {
  hold_console_for_fatal_exit();
  flush_capture_of_current_thread_for_fatal_exit();
  FixedText report;
  report.add("\nthread '");
  report.add(current_thread_name());
  report.add("' (");
  report.add_number(static_cast<unsigned long>(::syscall(SYS_gettid)));
  report.add(") ended the process: ");
  report.add(reason_head);
  report.add(reason_tail);
  report.add("\n");
  write_all_while_console_held(STDERR_FILENO, report.view());
  write_crash_backtrace(STDERR_FILENO, crash_frames);
  if (flush_stdio) flush_c_stdio_without_waiting();
  _exit(101);
}

void on_fatal_signal(int signal_number) {
  // Taken first, while the stack is as the crash left it; named from the symbols
  // read when backtraces were turned on (the process ends: nothing later could).
  CrashFrames frames;
  frames.capture();
  FixedText reason;
  reason.add("fatal signal ");
  reason.add_number(static_cast<unsigned long>(signal_number));
  reason.add(" (");
  reason.add(signal_name(signal_number));
  reason.add(")");
  end_process_after_fatal_failure(reason.view(), "", false, frames.taken());
}

void on_terminate() {
  std::string reason = "std::terminate was called";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& error) {
      reason += " with an uncaught exception: ";
      reason += error.what();
    } catch (...) {
      reason += " with an uncaught exception of a type not derived from std::exception";
    }
  }
  end_process_after_fatal_failure(reason, "");
}

}  // namespace

void fatal_error(std::string_view message) {
  std::string text = "fatal error: ";
  text += message;
  text += '\n';
  std::cout.flush();
  hold_console_for_fatal_exit();
  write_all_while_console_held(STDERR_FILENO, text);
  flush_c_stdio_without_waiting();
  _exit(101);
}

namespace {

// The handlers installed at the moment, if any.
const FatalHandlers* installed_handlers = nullptr;

}  // namespace

FatalHandlers::FatalHandlers() : previous_terminate_(std::set_terminate(on_terminate)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(fatal_signals); ++i) {
    sigaction(fatal_signals[i], &action, &previous_actions_[i]);
  }
  installed_handlers = this;
}

FatalHandlers::~FatalHandlers() {
  installed_handlers = nullptr;
  for (std::size_t i = 0; i < std::size(fatal_signals); ++i) {
    sigaction(fatal_signals[i], &previous_actions_[i], nullptr);
  }
  std::set_terminate(previous_terminate_);
}

void FatalHandlers::restore_previous_in_forked_child() {
  const FatalHandlers* installed = installed_handlers;
  if (installed == nullptr) return;
  installed_handlers = nullptr;
  for (std::size_t i = 0; i < std::size(fatal_signals); ++i) {
    sigaction(fatal_signals[i], &installed->previous_actions_[i], nullptr);
  }
  std::set_terminate(installed->previous_terminate_);
}

namespace {

bool install_signal_stack(char* memory, std::size_t size, stack_t* previous) {
  stack_t stack;
  std::memset(&stack, 0, sizeof stack);
  stack.ss_sp = memory;
  stack.ss_size = size;
  return sigaltstack(&stack, previous) == 0;
}

}  // namespace

bool install_alternate_signal_stack(char* memory, std::size_t size) {
  return install_signal_stack(memory, size, nullptr);
}

AlternateSignalStack::AlternateSignalStack()
    : memory_(new char[alternate_signal_stack_size]),
      installed_(install_signal_stack(memory_.get(), alternate_signal_stack_size, &previous_)) {}

AlternateSignalStack::~AlternateSignalStack() {
  if (!installed_) return;
  if ((previous_.ss_flags & SS_DISABLE) == 0 && sigaltstack(&previous_, nullptr) == 0) return;
  stack_t disable;
  std::memset(&disable, 0, sizeof disable);
  disable.ss_flags = SS_DISABLE;
  sigaltstack(&disable, nullptr);
}

void end_process_for(std::string_view reason) {
  end_process_after_fatal_failure(reason, "", /*flush_stdio=*/true);
}

}  // namespace testrun
