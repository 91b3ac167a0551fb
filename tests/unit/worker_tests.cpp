// Tests of running tests on worker processes: the orders and reports between the
// runner and a worker, the output kept of a test, the page on which a worker marks
// the runs it starts, and round trips through real workers (forked by a spawner)
// whose tests pass, fail, count, crash, exit, hang and write into the channel.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/child/program_file.h"
#include "testrun/core/owned_fd.h"
#include "testrun/execution/run_test.h"
#include "testrun/isolation/process_spawner.h"
#include "testrun/isolation/spawner_supply.h"
#include "testrun/isolation/test_process.h"
#include "testrun/isolation/worker_handle.h"
#include "testrun/isolation/worker_output.h"
#include "testrun/isolation/worker_pool.h"
#include "testrun/isolation/worker_reserve.h"
#include "testrun/isolation/worker_slot.h"
#include "testrun/process/child_result.h"
#include "testrun/process/worker_messages.h"
#include "testrun/process/worker_state.h"
#include "testrun/run/entry.h"

namespace {

using namespace std::chrono_literals;
using testrun::check;
using testrun::check_eq;
using testrun::OwnedFd;
using testrun::RequestError;
using testrun::WorkerOrder;
using testrun::WorkerRun;
using testrun::WorkerSetup;

// The decoded order in one line, or "refused: <reason>".
std::string decoded(std::span<const unsigned char> bytes, std::size_t tests) {
  auto result = testrun::decode_worker_order(bytes, tests);
  if (const auto* error = std::get_if<RequestError>(&result)) return "refused: " + error->reason;
  const auto& order = std::get<WorkerOrder>(result);
  if (const auto* setup = std::get_if<WorkerSetup>(&order)) {
    return "setup " + std::to_string(setup->keep_on_processor);
  }
  if (const auto* place = std::get_if<testrun::WorkerPlace>(&order)) {
    return "place " + std::to_string(place->keep_on_processor);
  }
  const auto& run = std::get<WorkerRun>(order);
  return "run " + std::to_string(run.sequence) + " " + std::to_string(run.index) + " " +
         std::to_string(run.name_hash) + (run.hint_shown ? " hint" : "");
}

std::vector<unsigned char> encoded(const WorkerOrder& order) {
  const auto bytes = testrun::encode_worker_order(order);
  return {bytes.begin(), bytes.end()};
}

template <class T>
std::vector<unsigned char> with_field(std::vector<unsigned char> bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
  return bytes;
}

void orders_read_back_or_are_refused() {
  const auto run = encoded(WorkerRun{7, 4, 99, true});
  const auto setup = encoded(WorkerSetup{1});
  const auto place = encoded(testrun::WorkerPlace{0});
  auto longer = run;
  longer.push_back(0);
  struct Case {
    std::vector<unsigned char> bytes;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {run, "run 7 4 99 hint"},
      {encoded(WorkerRun{1, 0, 0, false}), "run 1 0 0"},
      {setup, "setup 1"},
      {encoded(WorkerSetup{}), "setup -1"},
      {place, "place 0"},
      {encoded(testrun::WorkerPlace{}), "place -1"},
      {with_field(place, 4, std::int32_t{-2}), "refused: processor -2"},
      {with_field(place, 16, std::uint64_t{1}), "refused: a setup or place order with a test"},
      {{}, "refused: an order of 0 bytes"},
      {std::vector(run.begin(), run.end() - 1), "refused: an order of 31 bytes"},
      {longer, "refused: an order of 33 bytes"},
      {with_field(run, 16, std::uint64_t{5}), "refused: no test at index 5"},
      {with_field(run, 8, std::uint64_t{0}), "refused: a run without a sequence number"},
      {with_field(run, 4, std::int32_t{2}), "refused: unknown flags"},
      {with_field(run, 4, std::int32_t{-1}), "refused: unknown flags"},
      {with_field(run, 0, std::uint32_t{3}), "refused: a setup or place order with a test"},
      {with_field(run, 0, std::uint32_t{0}), "refused: an order of kind 0"},
      {with_field(setup, 4, std::int32_t{-2}), "refused: processor -2"},
      {with_field(setup, 8, std::uint64_t{1}), "refused: a setup or place order with a test"},
      {with_field(setup, 24, std::uint64_t{1}), "refused: a setup or place order with a test"},
      {with_field(run, 0, std::uint32_t{4}), "refused: an order of kind 4"},
  };
  for (const Case& c : cases) check_eq(decoded(c.bytes, 5), c.expected);
  check_eq(testrun::worker_name_hash("a"), testrun::worker_name_hash(std::string("a")));
  check(testrun::worker_name_hash("a") != testrun::worker_name_hash("b"), "names tell apart");
}

// The reports in `stream` fed to a reader `piece` bytes at a time, as "<sequence>:<frame>".
std::vector<std::string> reports_in(const std::string& stream, std::size_t piece, std::size_t longest) {
  testrun::WorkerReportReader reader(longest);
  std::vector<std::string> reports;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    reader.add(std::string_view(stream).substr(at, piece));
    while (auto report = reader.next()) {
      if (report->closing) {
        reports.push_back(std::to_string(report->sequence) +
                          (report->threads_left ? " closed, threads left" : " closed"));
      } else {
        reports.push_back(std::to_string(report->sequence) + ":" + report->frame);
      }
    }
  }
  if (reader.broken()) reports.emplace_back("broken");
  return reports;
}

void reports_are_cut_from_the_stream_whatever_its_pieces() {
  const std::string two = testrun::encode_worker_report(1, "first") + testrun::encode_worker_report(2, "");
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16}, two.size()}) {
    check_eq(reports_in(two, piece, 100), std::vector<std::string>{"1:first", "2:"});
  }
  // Cut short: nothing yet.
  check_eq(reports_in(two.substr(0, two.size() - 1), 1, 100), std::vector<std::string>{"1:first"});
  // A frame longer than the limit breaks the stream, and nothing after it is read.
  const std::string long_first =
      testrun::encode_worker_report(1, "longer") + testrun::encode_worker_report(2, "x");
  check_eq(reports_in(long_first, 3, 5), std::vector<std::string>{"broken"});
  check_eq(reports_in(testrun::encode_worker_report(9, "12345"), 3, 5), std::vector<std::string>{"9:12345"});
}

void a_run_closes_after_its_result_and_says_whether_threads_were_left() {
  const std::string run = testrun::encode_worker_report(3, "frame") + testrun::encode_worker_close(3, false) +
                          testrun::encode_worker_report(4, "") + testrun::encode_worker_close(4, true);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{16}, run.size()}) {
    check_eq(reports_in(run, piece, 100),
             std::vector<std::string>{"3:frame", "3 closed", "4:", "4 closed, threads left"});
  }
  // A close is no frame, whatever the limit; one with flags unknown breaks the stream.
  check_eq(reports_in(testrun::encode_worker_close(5, false), 16, 0), std::vector<std::string>{"5 closed"});
  std::string unknown_flags = testrun::encode_worker_close(6, false);
  unknown_flags[8] = '\x02';
  check_eq(reports_in(unknown_flags, 16, 100), std::vector<std::string>{"broken"});
}

void output_is_read_from_a_pipe_until_it_would_wait() {
  int ends[2];
  check_eq(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  OwnedFd read_end(ends[0]);
  OwnedFd write_end(ends[1]);
  testrun::BoundedOutput output;
  check(testrun::read_available(read_end.get(), output), "an empty pipe is open");
  const std::string text(40000, 'x');
  check_eq(::write(write_end.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  check(testrun::read_available(read_end.get(), output), "the pipe is still open");
  write_end.reset();
  check(!testrun::read_available(read_end.get(), output), "the end of the pipe is seen");
  check_eq(output.take(), text);
}

void state_page_shows_the_worker_marks_to_the_runner() {
  auto created = testrun::WorkerStatePage::create();
  check(created.has_value(), "a page is made");
  auto& [page, fd] = *created;
  check_eq(page.started(), std::uint64_t{0});
  // Sealed: nothing can shrink it under the runner.
  check(::ftruncate(fd.get(), 0) != 0, "the page cannot shrink");
  // The worker maps the page from the descriptor it is handed (another mapping of
  // the same memory file; across processes, see worker_marks_the_runs_it_starts).
  {
    auto mapped = testrun::WorkerStatePage::map(fd.get());
    check(mapped.has_value(), "the page maps");
    mapped->mark_started(41);
    mapped->mark_started(42);
  }
  check_eq(page.started(), std::uint64_t{42});
  // Anything but such a page is refused.
  int ends[2];
  check_eq(::pipe2(ends, O_CLOEXEC), 0);
  OwnedFd pipe_read(ends[0]);
  OwnedFd pipe_write(ends[1]);
  check(!testrun::WorkerStatePage::map(pipe_read.get()), "a pipe is no page");
  OwnedFd empty_file(::memfd_create("not-a-page", MFD_CLOEXEC));
  check(!testrun::WorkerStatePage::map(empty_file.get()), "an empty file is no page");
}

// The tests the workers below run. They write through the raw descriptors and C
// stdio: the stream objects of this program are its runner's.
int tests_in_this_process = 0;

void counts() {
  const std::string line = "test " + std::to_string(++tests_in_this_process) + " in this process\n";
  static_cast<void>(::write(STDOUT_FILENO, line.data(), line.size()));
}
void fails() {
  static_cast<void>(::write(STDERR_FILENO, "before the failure\n", 19));
  testrun::fail("boom");
}
void crashes() {
  static_cast<void>(::write(STDOUT_FILENO, "before the crash\n", 17));
  std::raise(SIGSEGV);
}
void exits_with_status_3() { _exit(3); }
void waits_for_a_signal() {
  static_cast<void>(::write(STDOUT_FILENO, "waiting\n", 8));
  for (;;) ::pause();
}
// Writes into every socket it can reach: the worker's channel to the runner.
void writes_into_the_channel() {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const int fd = std::atoi(entry->d_name);
    struct stat status {};
    if (fd > 2 && ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode)) {
      static_cast<void>(::write(fd, "not a report, but long enough to look like one", 46));
    }
  }
  ::closedir(listing);
}

const testrun::TestDescriptor worker_tests[] = {
    testrun::test_case("counts", counts),
    testrun::test_case("fails", fails),
    testrun::test_case("crashes", crashes),
    testrun::test_case("exits_with_status_3", exits_with_status_3),
    testrun::test_case("waits_for_a_signal", waits_for_a_signal),
    testrun::test_case("writes_into_the_channel", writes_into_the_channel),
};

// One spawner per round-trip test, each started by main() while this program still
// has one thread, as the runner starts its own.
std::shared_ptr<testrun::ProcessSpawner>
    spawners[6];  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
enum SpawnerFor {
  runs_in_turn,
  replaces_ended,
  stops_at_time_out,
  marks_started,
  hands_on_unstarted,
  reserves
};

// A launcher whose workers `spawner` forks.
std::shared_ptr<testrun::ProcessLauncher> launcher_of(const std::shared_ptr<testrun::ProcessSpawner>& spawner,
                                                      const std::optional<testrun::HardTimeout>& timeout) {
  auto supply = std::make_shared<testrun::SpawnerSupply>(spawner, worker_tests,
                                                         testrun::ProgramFile::of_this_process());
  return std::make_shared<testrun::ProcessLauncher>(timeout, std::move(supply), false);
}

// A slot of a pool whose workers the given spawner forks.
struct Bench {
  explicit Bench(const std::shared_ptr<testrun::ProcessSpawner>& spawner,
                 const std::optional<testrun::HardTimeout>& timeout = std::nullopt)
      : pool(std::make_shared<testrun::WorkerPool>(worker_tests, launcher_of(spawner, timeout), timeout,
                                                   testrun::CpuPlacement::of_this_process())),
        slot(pool),
        settings(testrun::make_launch_settings(testrun::RunnerOptions{}, std::size_t{1} << 20)) {
    check(spawner != nullptr, "the spawner starts");
  }

  // Runs the test named `name`: "<outcome>|<output>".
  std::string run(std::string_view name) {
    for (std::size_t i = 0; i < std::size(worker_tests); ++i) {
      if (worker_tests[i].name != name) continue;
      slot.run(*settings, i, worker_tests[i]);
      const testrun::FinishedTest finished = settings->queue.receive();
      std::string outcome = std::visit(
          [](const auto& result) -> std::string {
            using Kind = std::decay_t<decltype(result)>;
            if constexpr (std::is_same_v<Kind, testrun::outcome::Ok>) return "ok";
            if constexpr (std::is_same_v<Kind, testrun::outcome::Failed>) return "failed";
            if constexpr (std::is_same_v<Kind, testrun::outcome::FailedWithMessage>) return result.message;
            return "other";
          },
          finished.outcome);
      return outcome + "|" + finished.output;
    }
    return "no such test";
  }

  std::shared_ptr<testrun::WorkerPool> pool;
  testrun::WorkerSlot slot;
  std::shared_ptr<testrun::LaunchSettings> settings;
};

// Waits (at most a minute) until process `pid` is gone.
bool gone(pid_t pid) {
  for (int i = 0; i < 60'000; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

void worker_runs_tests_in_turn_and_keeps_its_state() {
  Bench bench(spawners[runs_in_turn]);
  const auto pid = bench.slot.pid();
  check_eq(bench.run("counts"), std::string("ok|test 1 in this process\n"));
  check(bench.slot.pid().has_value() && bench.slot.pid() != std::optional<std::int64_t>(::getpid()),
        "a worker process runs the tests");
  const auto worker = bench.slot.pid();
  check(pid == std::nullopt || pid == worker, "the slot keeps its worker");
  const std::string failed = bench.run("fails");
  check(failed.rfind("failed|before the failure\n\nthread 'fails' (", 0) == 0, failed);
  check(failed.find(") panicked at tests/unit/worker_tests.cpp:") != std::string::npos, failed);
  check_eq(bench.run("counts"), std::string("ok|test 2 in this process\n"));
  check_eq(bench.slot.pid(), worker);
}

void worker_that_ends_a_test_is_replaced_and_one_that_dies_between_tests_blames_none() {
  Bench bench(spawners[replaces_ended]);
  check_eq(bench.run("counts"), std::string("ok|test 1 in this process\n"));
  const auto first = bench.slot.pid();
  check_eq(bench.run("crashes"), std::string("test process ended by signal 11 (SIGSEGV)|before the crash\n"));
  const auto second = bench.slot.pid();
  check(second.has_value() && second != first, "a new worker takes the crashed one's place");
  check_eq(bench.run("counts"), std::string("ok|test 1 in this process\n"));
  check_eq(bench.run("exits_with_status_3"),
           std::string("test process exited with status 3 before reporting a result|"));
  check_eq(bench.run("counts"), std::string("ok|test 1 in this process\n"));
  check_eq(bench.run("writes_into_the_channel"), std::string("test process reported an unreadable result|"));
  check_eq(bench.run("counts"), std::string("ok|test 1 in this process\n"));

  // Killed while it waits for a test: the next test passes on a new worker.
  const auto idle = bench.slot.pid();
  check(idle.has_value(), "a worker waits");
  check_eq(::kill(static_cast<pid_t>(*idle), SIGKILL), 0);
  check(gone(static_cast<pid_t>(*idle)), "the killed worker is gone");
  check_eq(bench.run("counts"), std::string("ok|test 1 in this process\n"));
  check(bench.slot.pid() != idle, "a new worker runs it");
}

// Waits (at most a minute) until thread `tid` of this process sleeps in poll().
bool sleeps_in_poll(pid_t tid) {
#ifdef SYS_poll
  const std::string number = std::to_string(SYS_poll) + " ";
#else
  const std::string number = std::to_string(SYS_ppoll) + " ";
#endif
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  for (int i = 0; i < 60'000; ++i) {
    char text[64] = {};
    OwnedFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file && ::read(file.get(), text, sizeof text - 1) > 0 && std::string(text).rfind(number, 0) == 0) {
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Stopped, the worker cannot start the test it is sent; killed then, it blames none,
// and the next worker runs the test.
void test_sent_to_a_worker_that_dies_before_starting_it_goes_to_the_next() {
  Bench bench(spawners[hands_on_unstarted]);
  check_eq(bench.run("counts"), std::string("ok|test 1 in this process\n"));
  const auto stopped = bench.slot.pid();
  check(stopped.has_value(), "a worker waits");
  check_eq(::kill(static_cast<pid_t>(*stopped), SIGSTOP), 0);
  std::atomic<pid_t> runner_tid{0};
  std::string second;
  std::thread running([&] {
    runner_tid.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    second = bench.run("counts");
  });
  while (runner_tid.load() == 0) std::this_thread::yield();
  // Once the slot waits in poll(), it has sent the test.
  check(sleeps_in_poll(runner_tid.load()), "the slot waits for the stopped worker");
  check_eq(::kill(static_cast<pid_t>(*stopped), SIGKILL), 0);
  running.join();
  check_eq(second, std::string("ok|test 1 in this process\n"));
  check(bench.slot.pid() != stopped, "a new worker runs it");
}

void worker_past_the_time_out_is_stopped_with_its_output() {
  // Long enough for a worker to start on a loaded machine: the tests that do not hang
  // must not reach it.
  Bench bench(spawners[stops_at_time_out], testrun::parse_timeout_seconds("3"));
  check_eq(bench.run("counts"), std::string("ok|test 1 in this process\n"));
  check_eq(bench.run("waits_for_a_signal"), std::string("timed out after 3 s|waiting\n"));
  check_eq(bench.run("counts"), std::string("ok|test 1 in this process\n"));
}

// The worker the reserve keeps once asked for (waiting at most a minute).
std::unique_ptr<testrun::WorkerHandle> reserved(testrun::WorkerReserve& reserve) {
  for (int i = 0; i < 60'000; ++i) {
    if (auto worker = reserve.take()) return worker;
    std::this_thread::sleep_for(1ms);
  }
  return nullptr;
}

// The children of process `parent` that are still there.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  DIR* listing = ::opendir("/proc");
  if (listing == nullptr) return children;
  while (const dirent* entry = ::readdir(listing)) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    char text[512] = {};
    OwnedFd stat(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
    if (!stat || ::read(stat.get(), text, sizeof text - 1) <= 0) continue;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const char* after_name = std::strrchr(text, ')');
    int parent_of_it = 0;
    if (after_name != nullptr && std::sscanf(after_name, ") %*c %d", &parent_of_it) == 1 &&
        parent_of_it == parent) {
      children.push_back(pid);
    }
  }
  ::closedir(listing);
  return children;
}

// Asked for, the reserve keeps a started worker, starts another once it is taken,
// and never hands over one that has ended.
void reserve_keeps_a_live_worker_started_ahead() {
  const auto& spawner = spawners[reserves];
  Bench bench(spawner);
  testrun::WorkerReserve& reserve = bench.pool->reserve();
  check(reserve.take() == nullptr, "nothing is kept before it is asked for");
  reserve.want(true);
  auto first = reserved(reserve);
  check(first != nullptr, "a worker is kept");
  // The spawner's other child is the one kept now: killed, it is not handed over.
  pid_t kept = 0;
  for (int i = 0; i < 60'000 && kept == 0; ++i) {
    for (const pid_t child : children_of(spawner->pid())) {
      if (child != first->pid()) kept = child;
    }
    if (kept == 0) std::this_thread::sleep_for(1ms);
  }
  check(kept != 0, "another worker is started once one is taken");
  check_eq(::kill(kept, SIGKILL), 0);
  check(gone(kept), "the kept worker is gone");
  check(reserve.take() == nullptr, "an ended worker is not handed over");
  auto next = reserved(reserve);
  check(next != nullptr && next->pid() != kept && next->pid() != first->pid(), "a new one is kept again");
  // Taken from the reserve, a worker runs tests as any other.
  const testrun::WorkerRun run{next->next_sequence(), 2, testrun::worker_name_hash("crashes"), false};
  check(next->send(run), "the order is sent");
  const int status = next->reap().value_or(0);
  check(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV, "the kept worker runs the test");
}

// The page tells a test the worker started (and is blamed for) from one it was sent
// but never started.
void worker_marks_the_runs_it_starts() {
  const auto& spawner = spawners[marks_started];
  check(spawner != nullptr, "the spawner starts");
  const auto launched_by = launcher_of(spawner, std::nullopt);
  testrun::ProcessLauncher& launcher = *launched_by;
  auto started = testrun::WorkerHandle::start(launcher, testrun::WorkerHandle::Start{});
  check(std::holds_alternative<std::unique_ptr<testrun::WorkerHandle>>(started), "the worker starts");
  auto& worker = *std::get<std::unique_ptr<testrun::WorkerHandle>>(started);
  // Stopped, it cannot start what it is sent.
  check_eq(::kill(worker.pid(), SIGSTOP), 0);
  const WorkerRun run{worker.next_sequence(), 0, testrun::worker_name_hash("counts"), false};
  check(worker.send(run), "the order is sent");
  check_eq(::kill(worker.pid(), SIGKILL), 0);
  const int status = worker.reap().value_or(0);
  check(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the worker is killed");
  check(!worker.has_started(run.sequence), "the run was not started");

  auto again = testrun::WorkerHandle::start(launcher, testrun::WorkerHandle::Start{});
  check(std::holds_alternative<std::unique_ptr<testrun::WorkerHandle>>(again), "the worker starts");
  auto& crashing = *std::get<std::unique_ptr<testrun::WorkerHandle>>(again);
  const WorkerRun crash{crashing.next_sequence(), 2, testrun::worker_name_hash("crashes"), false};
  check(crashing.send(crash), "the order is sent");
  const int crashed = crashing.reap().value_or(0);
  check(WIFSIGNALED(crashed) && WTERMSIG(crashed) == SIGSEGV, "the test crashes the worker");
  check(crashing.has_started(crash.sequence), "the run was started");
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("orders_read_back_or_are_refused", orders_read_back_or_are_refused),
    testrun::test_case("output_is_read_from_a_pipe_until_it_would_wait",
                       output_is_read_from_a_pipe_until_it_would_wait),
    testrun::test_case("reserve_keeps_a_live_worker_started_ahead",
                       reserve_keeps_a_live_worker_started_ahead),
    testrun::test_case("reports_are_cut_from_the_stream_whatever_its_pieces",
                       reports_are_cut_from_the_stream_whatever_its_pieces),
    testrun::test_case("a_run_closes_after_its_result_and_says_whether_threads_were_left",
                       a_run_closes_after_its_result_and_says_whether_threads_were_left),
    testrun::test_case("state_page_shows_the_worker_marks_to_the_runner",
                       state_page_shows_the_worker_marks_to_the_runner),
    testrun::test_case("test_sent_to_a_worker_that_dies_before_starting_it_goes_to_the_next",
                       test_sent_to_a_worker_that_dies_before_starting_it_goes_to_the_next),
    testrun::test_case("worker_marks_the_runs_it_starts", worker_marks_the_runs_it_starts),
    testrun::test_case("worker_past_the_time_out_is_stopped_with_its_output",
                       worker_past_the_time_out_is_stopped_with_its_output),
    testrun::test_case("worker_runs_tests_in_turn_and_keeps_its_state",
                       worker_runs_tests_in_turn_and_keeps_its_state),
    testrun::test_case("worker_that_ends_a_test_is_replaced_and_one_that_dies_between_tests_blames_none",
                       worker_that_ends_a_test_is_replaced_and_one_that_dies_between_tests_blames_none),
};

}  // namespace

int main() {
  for (auto& spawner : spawners) spawner = testrun::ProcessSpawner::start(worker_tests);
  testrun::run_registry(registry);
}
