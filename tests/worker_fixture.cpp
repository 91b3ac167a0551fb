// Tests that show what a worker process (TESTRUN_ISOLATION=worker) keeps from one
// test to the next and what ends it: each test that counts says how many tests this
// process has run, so a run on one thread shows the counting go on within a worker
// and start again after a test ends its worker (exit(0), _exit(0), a signal to its
// own process group). Others fork children that return from the test or exit, look
// at the descriptors a test's programs would inherit, and hang with a child process
// that the hard time-out must stop with the worker. Run on one thread, in name order.
// Two ignored tests, run together on two threads with --fail-fast, show that a stop
// ends the run without waiting for a test still running on another worker.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

int tests_in_this_process = 0;

void counts() { std::cout << "test " << ++tests_in_this_process << " in this process\n"; }

void exits_with_status_0() {
  std::cout << "written before exit(0)\n";
  std::exit(0);  // NOLINT(concurrency-mt-unsafe): ending the process is the point
}

void ends_with_underscore_exit_0() {
  std::cout << "written before _exit(0)\n";
  _exit(0);
}

// The signal reaches every process of the group: the worker's own, not the runner's.
void signals_its_process_group() {
  std::cout << "signalling the process group\n";
  ::kill(0, SIGTERM);
  std::this_thread::sleep_for(std::chrono::seconds(30));
  testrun::fail("the signal did not end this process within 30 s");
}

// Waits for `child` and describes how it ended.
std::string ending_of(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return "not waited for";
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended otherwise";
}

// The child returns from the test into the runner's code, which must end it quietly
// instead of reporting a second result.
void forks_a_child_that_returns() {
  const pid_t child = ::fork();
  if (child == 0) return;
  testrun::check(child > 0, "fork succeeded");
  std::cout << "child " << ending_of(child) << "\n";
}

// Set in the child below, whose exit a leak checker would otherwise look into: a
// process forked from one with several threads shows it allocations it cannot trace.
bool in_forked_child = false;

// exit() in a process that the test forked ends that process as usual.
void forks_a_child_that_exits_with_7() {
  const pid_t child = ::fork();
  if (child == 0) {
    in_forked_child = true;
    std::exit(7);  // NOLINT(concurrency-mt-unsafe): the child's own end
  }
  testrun::check(child > 0, "fork succeeded");
  std::cout << "child " << ending_of(child) << "\n";
}

// The descriptors beyond 2 that a program started now would inherit.
std::set<int> descriptors_handed_on() {
  std::set<int> handed_on;
  DIR* listing = ::opendir("/proc/self/fd");
  testrun::check(listing != nullptr, "/proc/self/fd can be read");
  while (const dirent* entry = ::readdir(listing)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd <= 2 || fd == ::dirfd(listing)) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) handed_on.insert(fd);
  }
  ::closedir(listing);
  return handed_on;
}

// What this program was started with, which it may hand on in turn.
const std::set<int> handed_on_at_start = descriptors_handed_on();

// A program the test starts inherits nothing of the runner's: no descriptor the
// program was not started with, and no socket (the runner talks to a worker
// through one).
void hands_on_only_what_it_was_given() {
  std::vector<int> added;
  std::vector<int> sockets;
  for (const int fd : descriptors_handed_on()) {
    if (handed_on_at_start.count(fd) == 0) added.push_back(fd);
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) sockets.push_back(fd);
  }
  testrun::check_eq(added, std::vector<int>());
  testrun::check_eq(sockets, std::vector<int>());
  std::cout << "nothing of the runner's is handed on\n";
}

// Stopped by the hard time-out with the child it started (in its process group).
void hangs_with_a_child() {
  const pid_t child = ::fork();
  if (child == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(30));
    _exit(0);
  }
  std::cout << "started a child, now waiting\n";
  std::this_thread::sleep_for(std::chrono::seconds(30));
  testrun::fail("was not stopped within 30 s");
}

// The folder in which the two tests of the fail-fast check leave their marks.
std::string mark_folder() {
  const char* folder = std::getenv("WORKER_FIXTURE_FOLDER");  // NOLINT(concurrency-mt-unsafe): read only
  testrun::check(folder != nullptr && *folder != '\0', "WORKER_FIXTURE_FOLDER names a folder");
  return folder;
}

void leave_mark(const std::string& path) {
  std::ofstream mark(path);
  testrun::check(mark.good(), "the mark can be written");
}

bool mark_left(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// Fails once the test below has started on another worker: the run stops then.
void h1_fails_while_another_test_runs() {
  const std::string started = mark_folder() + "/started";
  for (int waited = 0; !mark_left(started); ++waited) {
    testrun::check(waited < 6000, "the other test started within 60 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  testrun::fail("failing while another test runs");
}

// Waits to be stopped with its worker; a run that waits for it instead finds the
// mark it leaves when it gives up.
void h2_waits_until_stopped() {
  const std::string folder = mark_folder();
  leave_mark(folder + "/started");
  std::this_thread::sleep_for(std::chrono::seconds(60));
  leave_mark(folder + "/not_stopped");
  testrun::fail("was not stopped within 60 s");
}

// Run only when ignored tests are asked for.
testrun::TestDescriptor ignored(testrun::TestDescriptor descriptor) {
  descriptor.ignore = true;
  descriptor.ignore_message = "run by the fail-fast check alone";
  return descriptor;
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("a1_counts", counts),
    testrun::test_case("a2_counts", counts),
    testrun::test_case("b1_exits_with_status_0", exits_with_status_0),
    testrun::test_case("b2_counts_after_exit", counts),
    testrun::test_case("b3_counts", counts),
    testrun::test_case("c1_ends_with_underscore_exit_0", ends_with_underscore_exit_0),
    testrun::test_case("c2_counts_after_underscore_exit", counts),
    testrun::test_case("d1_signals_its_process_group", signals_its_process_group),
    testrun::test_case("d2_counts_after_the_signal", counts),
    testrun::test_case("e1_forks_a_child_that_returns", forks_a_child_that_returns),
    testrun::test_case("e2_forks_a_child_that_exits_with_7", forks_a_child_that_exits_with_7),
    testrun::test_case("e3_counts_after_the_forks", counts),
    testrun::test_case("f_hands_on_only_what_it_was_given", hands_on_only_what_it_was_given),
    testrun::test_case("g1_hangs_with_a_child", hangs_with_a_child),
    testrun::test_case("g2_counts_after_the_time_out", counts),
    ignored(testrun::test_case("h1_fails_while_another_test_runs", h1_fails_while_another_test_runs)),
    ignored(testrun::test_case("h2_waits_until_stopped", h2_waits_until_stopped)),
};

}  // namespace

// LeakSanitizer asks this before its check at exit.
extern "C" int __lsan_is_turned_off() {  // NOLINT(bugprone-reserved-identifier): its name is given
  return in_forked_child ? 1 : 0;
}

int main() { testrun::run_registry(registry); }
