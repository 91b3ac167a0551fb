#include "testrun/child/isolated_child.h"

#include <cxxabi.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "testrun/check/failure_report.h"
#include "testrun/core/environment.h"
#include "testrun/core/io_result.h"
#include "testrun/core/stdio_flush.h"
#include "testrun/core/thread_name.h"
#include "testrun/execution/crash_backtrace.h"
#include "testrun/execution/run_test.h"
#include "testrun/execution/test_thread.h"
#include "testrun/options/thread_settings.h"
#include "testrun/process/child_result.h"
#include "testrun/process/private_descriptor.h"
#include "testrun/terminal/report_output.h"

namespace testrun {
namespace {

constexpr int child_setup_failed = 101;

[[noreturn]] void give_up(std::string_view why) {
  std::string line = "error: test process: ";
  line += why;
  line += '\n';
  static_cast<void>(write_all(STDERR_FILENO, line));
  _exit(child_setup_failed);
}

// The child ends with its runner (or the spawner that forked it), and a crash ends
// it the plain way (no handler of a sanitizer or of the test program's own turns it
// into an exit status).
void prepare_process(std::optional<pid_t> parent) {
#ifdef __linux__
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that has already ended leaves this process to another one.
  if (parent && ::getppid() != *parent) _exit(child_setup_failed);
#else
  static_cast<void>(parent);
#endif
  for (const int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGCHLD})
    std::signal(signal_number, SIG_DFL);
  // With backtraces on, a crash writes its backtrace into the test's output first.
  install_crash_backtrace_in_test_process();
  // As a process that the runner started from the program file inherits it.
  std::signal(SIGPIPE, SIG_IGN);
  // Unbuffered C stdio keeps what the test writes in the order written, and nothing
  // is lost when the test ends the process.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// Whether the main thread's stack may grow to `size` bytes.
bool main_stack_fits(std::size_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) != 0) return false;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= size;
}

// Flushes what the test wrote without waiting on a stream's lock, which a thread the
// test left behind may hold (one blocked reading stdin holds stdin's). The buffers
// of std::cout and std::cerr flush into C stdio's streams, whose locks they take;
// they are synced directly, as std::cerr's flush would first flush std::cout.
void flush_test_output() {
  for (const auto& [stream, file] : {std::pair{&std::cout, stdout}, std::pair{&std::cerr, stderr}}) {
    if (::ftrylockfile(file) != 0) continue;
    if (std::streambuf* buffer = stream->rdbuf()) buffer->pubsync();
    ::funlockfile(file);
  }
  flush_c_stdio_without_waiting();
}

// Hands the test's result back and ends the process.
[[noreturn]] void hand_back(ChildResult result, const TestDescriptor& descriptor, int result_fd) {
  flush_test_output();
  fit_child_result_to_frame(result, descriptor);
  if (!write_all(result_fd, encode_child_result(result)).ok()) _exit(child_setup_failed);
  _exit(0);
}

// Runs the test; a test that ends the thread it runs on has its failure handed back
// on the way, and the process ends there.
TESTRUN_CATCHES_THREAD_END ChildResult run_one(const TestDescriptor& d, int result_fd) {
  set_current_thread_name(d.name);
  const bool hint_before = backtrace_hint_written();
  const auto start = std::chrono::steady_clock::now();
  ChildResult result;
  const auto finish = [&] {
    result.exec_time =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    result.wrote_backtrace_hint = !hint_before && backtrace_hint_written();
    set_current_thread_name({});
  };
  try {
    result.failure = call_test_function(d);
  } catch (const abi::__forced_unwind&) {
    result.failure = CaughtFailure{std::string(thread_ended_message), "std::string"};
    finish();
    hand_back(std::move(result), d, result_fd);
  }
  finish();
  return result;
}

}  // namespace

void prepare_test_process(std::optional<pid_t> parent) { prepare_process(parent); }

void forget_child_settings() {
  std::vector<std::string> names;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.substr(0, child_env::prefix.size()) == child_env::prefix) {
      names.emplace_back(text.substr(0, text.find('=')));
    }
  }
  // Before the test starts: this process has no other thread yet.
  for (const std::string& name : names) ::unsetenv(name.c_str());  // NOLINT(concurrency-mt-unsafe)
}

void give_up_as_child(std::string_view why, std::optional<pid_t> parent) {
  prepare_process(parent);
  give_up(why);
}

TESTRUN_CATCHES_THREAD_END void run_test_on_this_thread(const TestDescriptor& descriptor,
                                                        std::optional<ChildResult>& result) {
  set_current_thread_name(descriptor.name);
  const bool hint_before = backtrace_hint_written();
  const auto start = std::chrono::steady_clock::now();
  ChildResult ran;
  const auto finish = [&] {
    ran.exec_time =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    ran.wrote_backtrace_hint = !hint_before && backtrace_hint_written();
    set_current_thread_name({});
    result = std::move(ran);
  };
  try {
    ran.failure = call_test_function(descriptor);
  } catch (const abi::__forced_unwind&) {
    // The thread is ending: its unwinding goes on once the failure is recorded.
    ran.failure = CaughtFailure{std::string(thread_ended_message), "std::string"};
    finish();
    throw;
  }
  finish();
}

void run_isolated_test(const TestDescriptor& descriptor, int result_fd, bool hint_shown,
                       std::optional<pid_t> parent) {
  prepare_process(parent);
  result_fd = keep_descriptor_private(result_fd);
  if (hint_shown) mark_backtrace_hint_written();

  // The test runs on this process's main thread when its stack is as large as a
  // test thread's would be (starting a thread costs a child more than the test
  // often does), else on a thread of its own.
  std::optional<ChildResult> result;
  const std::size_t stack_size = test_thread_stack_size(process_environment());
  if (main_stack_fits(stack_size)) {
    result = run_one(descriptor, result_fd);
  } else {
    auto spawned =
        TestThread::spawn(descriptor.name, stack_size, [&] { result = run_one(descriptor, result_fd); });
    if (auto* thread = std::get_if<TestThread>(&spawned)) {
      thread->join();
    } else {
      result = run_one(descriptor, result_fd);
    }
  }
  hand_back(*result, descriptor, result_fd);
}

}  // namespace testrun
