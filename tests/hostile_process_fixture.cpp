// Tests that misuse the process they share with the runner: they hold C stdio's
// locks for good while the run ends, fork helpers and death tests of their own,
// keep a testrun::thread beyond their end, end the process or their thread behind
// the runner's back, and leave the standard streams writing into a destroyed
// stream. The end-to-end tests run each situation on its own (some only with a
// time-out, or with standard input a pipe that never closes) and compare the whole
// transcript.
#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "testrun/core/console_lock.h"
#include "testrun/testrun.h"

namespace {

// The actions of the fatal signals when the program started, before the runner
// installed anything: a sanitizer's handler in a sanitizer build, else the default.
struct sigaction action_before_main(int signal_number) {
  struct sigaction action {};
  sigaction(signal_number, nullptr, &action);
  return action;
}
const struct sigaction segv_before_main = action_before_main(SIGSEGV);

// Keeps the calling thread, and any lock it holds, until the process ends.
[[noreturn]] void hold_until_the_process_ends() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Starts a detached thread that takes `stream`'s lock and keeps it until the
// process ends, reading a line from std::cin first when `stream` is stdin (a read
// that blocks for good on a pipe that never closes); returns once the lock is taken.
void hold_on_another_thread(std::FILE* stream) {
  std::promise<void> taken;
  std::future<void> done = taken.get_future();
  std::thread([stream, &taken] {
    flockfile(stream);
    taken.set_value();
    if (stream == stdin) {
      std::string line;
      std::getline(std::cin, line);
    }
    hold_until_the_process_ends();
  }).detach();
  done.wait();
}

void write_raw(std::string_view text) { static_cast<void>(::write(STDOUT_FILENO, text.data(), text.size())); }

// How a child ended, in words.
std::string ending(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with wait status " + std::to_string(status);
}

// Waits for `child` at most 20 seconds (a helper that hangs is killed, and the test
// fails), and returns how it ended.
std::string wait_for(pid_t child) {
  for (int waited_ms = 0; waited_ms < 20'000; waited_ms += 10) {
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, WNOHANG);
    if (ended == child) return ending(status);
    if (ended < 0) testrun::fail("waitpid failed");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  testrun::fail("the forked child did not end within 20 s");
}

// Forks a child that runs `body` and returns how it ended.
template <class Body>
std::string fork_and_wait(Body body) {
  const pid_t child = ::fork();
  if (child < 0) testrun::fail("fork failed");
  if (child == 0) {
    body();
    _exit(77);  // the body ends the child itself
  }
  return wait_for(child);
}

}  // namespace

// With a time-out: reading standard input holds stdin's lock while the run ends.
TESTRUN_TEST(times_out_reading_stdin) {
  std::cout << "reading standard input\n";
  std::string line;
  std::getline(std::cin, line);
  testrun::fail("standard input ended");
}

// With a time-out: stdout's lock stays taken while the run ends.
TESTRUN_TEST(times_out_holding_stdout) {
  std::cout << "holding stdout\n";
  flockfile(stdout);
  hold_until_the_process_ends();
}

TESTRUN_TEST(exits_while_a_thread_reads_stdin) {
  hold_on_another_thread(stdin);
  std::cout << "exiting while a thread reads stdin\n";
  std::exit(0);  // NOLINT(concurrency-mt-unsafe): ending the process is the point
}

TESTRUN_TEST(exits_while_a_thread_holds_stdout) {
  std::cout << "exiting while a thread holds stdout\n";
  hold_on_another_thread(stdout);
  std::exit(3);  // NOLINT(concurrency-mt-unsafe): ending the process is the point
}

// Passes; a thread it leaves behind reads standard input for good.
TESTRUN_TEST(leaves_a_thread_reading_stdin) {
  hold_on_another_thread(stdin);
  std::cout << "left a thread reading stdin\n";
}

// Passes; a thread it leaves behind holds stdout's lock for good.
TESTRUN_TEST(leaves_a_thread_holding_stdout) {
  // Written first: in a test process std::cout writes through stdout, whose lock
  // the thread keeps.
  std::cout << "leaving a thread holding stdout\n";
  hold_on_another_thread(stdout);
}

TESTRUN_TEST(forked_helper_exits_with_status_0) {
  std::cout << "forking a helper\n";
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the child has one thread
  testrun::check_eq(fork_and_wait([] { std::exit(0); }), std::string("exited with status 0"));
}

// Another thread holds the console lock (as one writing to the console does) when
// the test forks: the helper's copy of the lock has no holder.
TESTRUN_TEST(forked_helper_exits_while_the_console_is_held) {
  std::promise<void> held;
  std::promise<void> forked;
  std::thread holder([&held, done = forked.get_future()] {
    const testrun::ConsoleWriteGuard console;
    held.set_value();
    done.wait();
  });
  held.get_future().wait();
  const pid_t child = ::fork();
  if (child == 0) std::exit(0);  // NOLINT(concurrency-mt-unsafe): the child has one thread
  forked.set_value();
  holder.join();
  testrun::check(child > 0, "fork succeeded");
  testrun::check_eq(wait_for(child), std::string("exited with status 0"));
}

TESTRUN_TEST(forked_child_aborts) {
  testrun::check_eq(fork_and_wait([] { std::abort(); }), "killed by signal " + std::to_string(SIGABRT));
}

TESTRUN_TEST(forked_child_terminates) {
  testrun::check_eq(fork_and_wait([] { std::terminate(); }), "killed by signal " + std::to_string(SIGABRT));
}

// A hand-written death test: the child dies of SIGSEGV, or where a sanitizer
// handled SIGSEGV before main, ends as that handler ends it (its report silenced).
TESTRUN_TEST(forked_child_dies_of_sigsegv) {
  const std::string ended = fork_and_wait([] {
    const int null_device = ::open("/dev/null", O_WRONLY);
    ::dup2(null_device, STDERR_FILENO);
    std::raise(SIGSEGV);
  });
  if (segv_before_main.sa_handler == SIG_DFL) {
    testrun::check_eq(ended, "killed by signal " + std::to_string(SIGSEGV));
  } else {
    testrun::check_ne(ended, std::string("exited with status 101"));
  }
}

// What the child writes to std::cout goes where C stdio's standard output goes,
// not into the test's capture.
TESTRUN_TEST(forked_child_writes_to_cout) {
  std::cout << "captured from the test\n";
  testrun::check_eq(fork_and_wait([] {
                      std::cout << "written by the forked child\n";
                      std::exit(0);  // NOLINT(concurrency-mt-unsafe): the child has one thread
                    }),
                    std::string("exited with status 0"));
}

// A testrun::thread kept in a static beyond the test (a background worker): it
// fails a check while the test runs.
TESTRUN_TEST(keeps_a_failed_testrun_thread) {
  static testrun::thread kept;
  std::promise<void> failed;
  struct SignalAtEnd {
    std::promise<void>& promise;
    ~SignalAtEnd() { promise.set_value(); }
  };
  testrun::thread worker([&failed] {
    const SignalAtEnd at_end{failed};
    testrun::check_eq(1 + 1, 3);
  });
  failed.get_future().wait();
  kept = std::move(worker);
}

// A testrun::thread kept in a static that is still at work when the test returns.
TESTRUN_TEST(keeps_a_running_testrun_thread) {
  struct Worker {
    std::atomic<bool> stop{false};
    testrun::thread thread;
    ~Worker() { stop = true; }  // before the thread's join
  };
  static Worker kept;
  kept.thread = testrun::thread([] {
    while (!kept.stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
}

TESTRUN_TEST(ends_with_underscore_exit_0) {
  std::cout << "calling _exit(0)\n";
  _exit(0);
}

TESTRUN_TEST(calls_quick_exit) {
  std::cout << "calling quick_exit(0)\n";
  std::quick_exit(0);
}

// Writes what a passing run's summary looks like, then ends the process with status 0.
TESTRUN_TEST(fakes_the_summary_and_exits) {
  write_raw(
      "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in 0.00s\n\n");
  _exit(0);
}

// Fails after printing what it can read of the environment, its own process's and
// its parent's (the runner's, or in worker mode its worker's), one entry a line.
TESTRUN_TEST(fails_printing_the_environment) {
  for (const std::string& path :
       {std::string("/proc/self/environ"), "/proc/" + std::to_string(::getppid()) + "/environ"}) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    for (int c = file != nullptr ? std::getc(file) : EOF; c != EOF; c = std::getc(file))
      std::cout << (c == '\0' ? '\n' : static_cast<char>(c));
    if (file != nullptr) std::fclose(file);
  }
  testrun::fail("failed after printing the environment");
}

// Ends its process by a fatal signal.
TESTRUN_TEST(crashes) { std::abort(); }

TESTRUN_TEST(redirects_the_streams_and_fails) {
  std::ostringstream local;
  std::cout.rdbuf(local.rdbuf());
  std::cerr.rdbuf(local.rdbuf());
  std::clog.rdbuf(local.rdbuf());
  std::cout << "into the local stream\n";
  testrun::fail("failed with the standard streams writing into a local stream");
}

// Runs after the test above (in name order), once that test's stream is gone.
TESTRUN_TEST(writes_to_the_streams_after_a_redirect) {
  std::cout << "to cout\n";
  std::cerr << "to cerr\n";
  std::clog << "to clog\n";
}

TESTRUN_TEST(ends_its_thread_with_pthread_exit) {
  std::cout << "calling pthread_exit\n";
  pthread_exit(nullptr);
}

TESTRUN_TEST(ends_a_testrun_thread_with_pthread_exit) {
  testrun::thread worker([] {
    std::cout << "calling pthread_exit on a testrun::thread\n";
    pthread_exit(nullptr);
  });
  worker.join();
}

TESTRUN_TEST(passes) { std::cout << "a passing test\n"; }
