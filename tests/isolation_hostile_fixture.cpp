// Tests that turn on the machinery of process isolation: they stop or kill their
// parent, signal their process group, leave a helper running, hand programs they
// run the descriptor the result travels on, fail with a message larger than a
// result frame, handle the time-out's SIGTERM and report success, write far more
// output than is kept, and use a worker thread started before main; and tests that
// take a while, so that many run at once. The end-to-end tests run each with each
// test in a process of its own (one situation per test).
//
// Settings of this fixture's own:
//   HOSTILE_START_WORKER_EARLY  set: the worker thread starts during static initialisation
//   HOSTILE_MEETING_DIR         a folder where the parent killer and its sibling meet
//   HOSTILE_OUTPUT_MIB          how many MiB writes_a_lot_and_passes writes (default 16)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

// The safety net of every wait below: no run of this program waits forever.
constexpr auto longest_wait = std::chrono::seconds(30);

void wait_a_little() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Waits until `done` holds, up to longest_wait; answers whether it did.
template <class Condition>
bool wait_until(Condition done) {
  const auto give_up_at = std::chrono::steady_clock::now() + longest_wait;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up_at) return false;
    wait_a_little();
  }
  return true;
}

void run_shell(const char* command) {
  // NOLINTNEXTLINE(cert-env33-c, concurrency-mt-unsafe): running a helper is the point
  testrun::check(std::system(command) != -1, "the shell runs");
}

// Writes, through a shell helper, a well-formed result frame of a pass to
// descriptor 3, where a test process once found its result channel; then ends
// without handing back a result of its own.
void a_helper_forges_a_passing_result() {
  run_shell("{ printf 'testrun-result 1\\n6:passed1:00:0:1:0' >&3; } 2>/dev/null");
  std::cout << "ending without a result\n";
  _exit(0);
}

// A shell helper that logs to descriptor 3, as scripts do.
void a_helper_logs_to_descriptor_3() {
  run_shell("{ echo a log line >&3; } 2>/dev/null; echo the helper ran");
}

// A failure message larger than the largest result frame, which the test expects.
void fails_with_a_message_over_the_frame_limit() {
  std::string message((std::size_t{64} << 20) + 1, 'x');
  message += " the very end";
  testrun::fail(message);
}

// Atomic, not only volatile: the signal may arrive on another thread than the test's
// (on a worker process, the test runs on a thread of its own).
std::atomic<int> terminated{0};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
extern "C" void note_termination(int /*signal_number*/) { terminated.store(1); }

// Handles the time-out's SIGTERM and reports success within the grace it is given.
void handles_sigterm_and_passes() {
  std::signal(SIGTERM, note_termination);
  std::cout << "waiting for SIGTERM\n";
  if (!wait_until([] { return terminated.load() != 0; })) testrun::fail("no SIGTERM came");
  std::cout << "SIGTERM handled, reporting success\n";
}

// A worker thread with a queue of jobs, as a logging or thread-pool library keeps.
class Worker {
 public:
  Worker() : thread_([this] { serve(); }) {}

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    posted_.notify_one();
  }

 private:
  [[noreturn]] void serve() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;
  std::thread thread_;
};

// The worker lives as long as the process (it is never destroyed, never joined).
Worker& worker() {
  static Worker* const the_worker = new Worker;  // NOLINT(cppcoreguidelines-owning-memory)
  return *the_worker;
}

// Starts the worker during static initialisation, when asked.
[[maybe_unused]] const bool worker_started_early = [] {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): static initialisation has one thread
  if (std::getenv("HOSTILE_START_WORKER_EARLY") != nullptr) worker();
  return true;
}();

void hands_a_job_to_an_early_worker() {
  std::promise<void> ran;
  std::future<void> done = ran.get_future();
  worker().post([&ran] { ran.set_value(); });
  testrun::check(done.wait_for(longest_wait) == std::future_status::ready, "the worker ran the job");
  std::cout << "the worker ran the job\n";
}

std::string meeting_point(const char* name) {
  const char* folder = std::getenv("HOSTILE_MEETING_DIR");  // NOLINT(concurrency-mt-unsafe)
  testrun::check(folder != nullptr, "HOSTILE_MEETING_DIR is set");
  return std::string(folder) + "/" + name;
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

void touch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  testrun::check(fd >= 0, "the meeting point can be written");
  ::close(fd);
}

// Says that it kills its parent, kills it while its sibling runs, then waits to be
// ended with it.
void kills_its_parent() {
  testrun::check(wait_until([] { return exists(meeting_point("sibling_running")); }), "the sibling runs");
  touch(meeting_point("killing_parent"));
  ::kill(::getppid(), SIGKILL);
  wait_until([] { return false; });
  testrun::fail("outlived its parent");
}

// Runs beside the parent killer until the killer has killed its own parent. Where
// that was this test's parent too, this test ends under it and, run again, passes
// at once; where its parent lives on, it passes once the killing is done.
void waits_beside_a_parent_killer() {
  const std::string started = meeting_point("sibling_started");
  if (exists(started)) {
    std::cout << "ran again\n";
    return;
  }
  const pid_t parent = ::getppid();
  touch(started);
  touch(meeting_point("sibling_running"));
  testrun::check(wait_until([] { return exists(meeting_point("killing_parent")); }), "the killer kills");
  // A parent killed under it would have ended this process with it by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  testrun::check(::getppid() == parent, "its parent lives on");
  std::cout << "its parent lives on\n";
}

// Stops its parent, then passes.
void stops_its_parent() {
  std::cout << "stopping its parent\n";
  ::kill(::getppid(), SIGSTOP);
}

// Signals its process group, as a shell's `kill 0` does.
void signals_its_process_group() {
  std::cout << "signalling the group\n";
  ::kill(0, SIGTERM);
  wait_until([] { return false; });
  testrun::fail("outlived SIGTERM to its group");
}

// Starts a helper that ignores SIGTERM, then runs past the time-out.
void leaves_a_helper_when_timed_out() {
  const pid_t helper = ::fork();
  if (helper == 0) {
    std::signal(SIGTERM, SIG_IGN);
    wait_until([] { return false; });
    _exit(0);
  }
  testrun::check(helper > 0, "the helper starts");
  std::cout << "left a helper running\n";
  wait_until([] { return false; });
  testrun::fail("was not stopped");
}

// Writes HOSTILE_OUTPUT_MIB MiB of numbered lines of 22 bytes, then passes.
void writes_a_lot_and_passes() {
  const char* setting = std::getenv("HOSTILE_OUTPUT_MIB");  // NOLINT(concurrency-mt-unsafe)
  const std::size_t bytes = (setting != nullptr ? std::stoul(setting) : 16) << 20;
  std::string line = "output line 000000000\n";
  const std::size_t last_digit = line.size() - 2;
  std::string block;
  for (std::size_t written = 0; written < bytes; written += line.size()) {
    // The next number, counted up in its decimal digits.
    std::size_t digit = last_digit;
    for (; line[digit] == '9'; --digit) line[digit] = '0';
    ++line[digit];
    block += line;
    if (block.size() >= 65536 || written + line.size() >= bytes) {
      testrun::check(::write(STDOUT_FILENO, block.data(), block.size()) == static_cast<ssize_t>(block.size()),
                     "the output is written");
      block.clear();
    }
  }
}

void passes() { std::cout << "a passing test\n"; }

// Runs long enough that tests started together run at the same time.
void takes_a_while() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

testrun::TestDescriptor expecting(testrun::TestDescriptor d, std::string_view text) {
  d.expected_failure = testrun::ExpectFailureContaining{text};
  return d;
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("a_helper_forges_a_passing_result", a_helper_forges_a_passing_result),
    testrun::test_case("a_helper_logs_to_descriptor_3", a_helper_logs_to_descriptor_3),
    expecting(testrun::test_case("fails_with_a_message_over_the_frame_limit",
                                 fails_with_a_message_over_the_frame_limit),
              "the very end"),
    testrun::test_case("handles_sigterm_and_passes", handles_sigterm_and_passes),
    testrun::test_case("hands_a_job_to_an_early_worker", hands_a_job_to_an_early_worker),
    testrun::test_case("kills_its_parent", kills_its_parent),
    testrun::test_case("leaves_a_helper_when_timed_out", leaves_a_helper_when_timed_out),
    testrun::test_case("passes", passes),
    testrun::test_case("signals_its_process_group", signals_its_process_group),
    testrun::test_case("stops_its_parent", stops_its_parent),
    testrun::test_case("takes_a_while_0", takes_a_while),
    testrun::test_case("takes_a_while_1", takes_a_while),
    testrun::test_case("takes_a_while_2", takes_a_while),
    testrun::test_case("takes_a_while_3", takes_a_while),
    testrun::test_case("takes_a_while_4", takes_a_while),
    testrun::test_case("takes_a_while_5", takes_a_while),
    testrun::test_case("takes_a_while_6", takes_a_while),
    testrun::test_case("takes_a_while_7", takes_a_while),
    testrun::test_case("takes_a_while_8", takes_a_while),
    testrun::test_case("takes_a_while_9", takes_a_while),
    testrun::test_case("waits_beside_a_parent_killer", waits_beside_a_parent_killer),
    testrun::test_case("writes_a_lot_and_passes", writes_a_lot_and_passes),
};

}  // namespace

int main() { testrun::run_registry(registry); }
