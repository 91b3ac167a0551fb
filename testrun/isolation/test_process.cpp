#include "testrun/isolation/test_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string_view>

#include "testrun/core/io_result.h"
#include "testrun/isolation/bounded_output.h"
#include "testrun/isolation/child_watch.h"
#include "testrun/isolation/lane_spawner.h"
#include "testrun/isolation/process_judgement.h"
#include "testrun/isolation/process_spawner.h"
#include "testrun/isolation/spawner_supply.h"
#include "testrun/process/child_result.h"
#include "testrun/process/pid_fd.h"

namespace testrun {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t watcher_stack_size = std::size_t{256} << 10;
// The most read from a pipe after its writer ended: a process the test left
// running may keep writing into it.
constexpr std::size_t longest_drain = std::size_t{16} << 20;

struct Pipe {
  OwnedFd read;
  OwnedFd write;
};

std::optional<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{OwnedFd(ends[0]), OwnedFd(ends[1])};
}

// Hands what can be read from `fd` now to `keep`; answers the bytes read, or
// nothing at the end of the stream (or an error).
template <class Keep>
std::optional<std::size_t> read_some(int fd, Keep&& keep) {
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      keep(std::string_view(chunk, static_cast<std::size_t>(n)));
      return static_cast<std::size_t>(n);
    }
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

// Reads what is left in a pipe without waiting for writers that may never close it
// (a process the test started and left running).
template <class Keep>
void drain(int fd, Keep&& keep) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::size_t drained = 0;
  while (drained < longest_drain) {
    const std::optional<std::size_t> n = read_some(fd, keep);
    if (!n) break;
    drained += *n;
  }
}

}  // namespace

// A test's process just started, with the read ends of its pipes.
struct ProcessLauncher::Start {
  std::shared_ptr<StartedProcess> process;
  OwnedFd output;  // empty when output is not captured
  OwnedFd result;
};

// What watching one process gathered.
struct ProcessLauncher::Watched {
  BoundedOutput output;
  std::string frame;
  bool timed_out = false;
  std::optional<int> wait_status;  // nothing when it was lost with its spawner
};

TestProcess::TestProcess(std::shared_ptr<StartedProcess> first)
    : pid_(first ? first->pid() : 0), current_(std::move(first)) {}

void TestProcess::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (current_) current_->signal(SIGKILL);
}

bool TestProcess::run_again_in(std::shared_ptr<StartedProcess> next) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  current_ = std::move(next);
  return true;
}

ProcessLauncher::ProcessLauncher(std::optional<HardTimeout> timeout, std::shared_ptr<SpawnerSupply> spawners,
                                 bool from_program_file)
    : program_(spawners ? spawners->program() : ProgramFile::of_this_process()),
      timeout_(std::move(timeout)),
      spawners_(std::move(spawners)),
      from_program_file_(from_program_file) {}

std::optional<RunningTest> ProcessLauncher::launch(const std::shared_ptr<LaunchSettings>& settings,
                                                   std::size_t id, const TestDescriptor& descriptor,
                                                   LaneSpawner* lane) {
  auto started = start_first(descriptor, !settings->no_capture, lane);
  if (const int* error = std::get_if<int>(&started)) {
    settings->queue.send(
        FinishedTest{id,
                     descriptor,
                     outcome::FailedWithMessage{"could not start the test process: " +
                                                io_error_from_errno(*error).description},
                     settings->time_options ? std::optional(std::chrono::nanoseconds(0)) : std::nullopt,
                     {}});
    return std::nullopt;
  }
  Start& first = std::get<Start>(started);
  auto test = std::make_shared<TestProcess>(first.process);
  // The watcher's body must be copyable: the pipes travel as bare descriptors.
  auto self = shared_from_this();
  auto process = first.process;
  const int output_fd = first.output.release();
  const int result_fd = first.result.release();
  auto body = [self, settings, id, descriptor, test, process, output_fd, result_fd] {
    self->watch(*settings, id, descriptor, test, Start{process, OwnedFd(output_fd), OwnedFd(result_fd)});
  };
  auto spawned = TestThread::spawn(descriptor.name, watcher_stack_size, body);
  if (auto* thread = std::get_if<TestThread>(&spawned)) {
    return RunningTest{std::move(*thread), std::make_shared<std::atomic<bool>>(false), nullptr, test};
  }
  // No thread to watch it: watch it from here.
  body();
  return std::nullopt;
}

std::variant<ProcessLauncher::Start, int> ProcessLauncher::start_first(const TestDescriptor& descriptor,
                                                                       bool capture, LaneSpawner* lane) {
  std::shared_ptr<ProcessSpawner> spawner;
  if (spawners_) spawner = lane != nullptr ? lane->get() : spawners_->shared();
  if (spawner) {
    auto started = start(descriptor, capture, spawner);
    // Started, or lost with a spawner that failed before it answered.
    if (std::holds_alternative<Start>(started)) return started;
    // It refused (it cannot fork, say): this process starts the test instead.
  }
  return start(descriptor, capture, nullptr);
}

std::variant<ProcessLauncher::Start, int> ProcessLauncher::start(
    const TestDescriptor& descriptor, bool capture, const std::shared_ptr<ProcessSpawner>& spawner) {
  std::optional<Pipe> output;
  if (capture && !(output = make_pipe())) return errno;
  std::optional<Pipe> result = make_pipe();
  if (!result) return errno;
  const int output_write = output ? output->write.get() : -1;
  std::shared_ptr<StartedProcess> process;
  if (spawner) {
    const std::optional<std::uint64_t> index = spawner->index_of(descriptor.name);
    if (!index) return ENOENT;
    std::optional<Pipe> end = make_pipe();
    if (!end) return errno;
    const TestStreams streams =
        capture ? TestStreams{output_write, output_write} : TestStreams{STDOUT_FILENO, STDERR_FILENO};
    SpawnedTest spawned =
        spawner->start_test(StartRequest{*index, hint_shown_.load(), capture, from_program_file_}, streams,
                            result->write.get(), end->write.get());
    if (spawned.error_number != 0 && spawner->failed()) {
      // The spawner failed before it answered, perhaps stopped or ended by the
      // very test it started: the test is lost as if it had been running. Ending
      // the spawner ends the test; the pipes keep what it wrote.
      spawner->stop();
      return Start{nullptr, output ? std::move(output->read) : OwnedFd(), std::move(result->read)};
    }
    if (spawned.error_number != 0) return spawned.error_number;
    process = std::make_shared<StartedProcess>(spawned.pid, std::move(spawned.pid_fd), spawner,
                                               std::move(end->read));
  } else {
    const SpawnedProcess spawned =
        spawn_test_process(program_, descriptor.name, TestStreams{output_write, output_write},
                           result->write.get(), hint_shown_.load());
    if (spawned.error_number != 0) return spawned.error_number;
    // Not yet reaped: the descriptor refers to this very process.
    process = std::make_shared<StartedProcess>(spawned.pid, open_pid_fd(spawned.pid));
  }
  // This side keeps only the read ends (the write ends close here), so the pipes
  // end when the process and what it started do.
  return Start{std::move(process), output ? std::move(output->read) : OwnedFd(), std::move(result->read)};
}

std::variant<std::shared_ptr<StartedProcess>, int> ProcessLauncher::start_worker(int output_fd,
                                                                                 int channel_fd, bool apart,
                                                                                 LaneSpawner* lane) {
  const bool capture = output_fd >= 0;
  const TestStreams streams =
      capture ? TestStreams{output_fd, output_fd} : TestStreams{STDOUT_FILENO, STDERR_FILENO};
  std::shared_ptr<ProcessSpawner> spawner;
  if (spawners_) {
    if (apart) {
      spawner = spawners_->start_own();
    } else {
      spawner = lane != nullptr ? lane->get() : spawners_->shared();
    }
  }
  if (spawner) {
    std::optional<Pipe> end = make_pipe();
    if (!end) return errno;
    SpawnedTest spawned = spawner->start_test(StartRequest{0, false, capture, from_program_file_, true},
                                              streams, channel_fd, end->write.get());
    if (spawned.error_number == 0) {
      return std::make_shared<StartedProcess>(spawned.pid, std::move(spawned.pid_fd), spawner,
                                              std::move(end->read));
    }
    // A spawner that failed before it answered is stopped (a worker it may have
    // started ends with it, before it ran anything); one that refused leaves the
    // start to this process.
    static_cast<void>(SpawnerSupply::stop_if_failed(*spawner));
  }
  const SpawnedProcess spawned = spawn_worker_process(program_, streams, channel_fd);
  if (spawned.error_number != 0) return spawned.error_number;
  // Not yet reaped: the descriptor refers to this very process.
  return std::make_shared<StartedProcess>(spawned.pid, open_pid_fd(spawned.pid));
}

void ProcessLauncher::watch(LaunchSettings& settings, std::size_t id, const TestDescriptor& descriptor,
                            const std::shared_ptr<TestProcess>& test, Start start) {
  const auto started = Clock::now();
  bool ran_again = false;
  std::shared_ptr<StartedProcess> first = start.process;
  const std::optional<std::chrono::nanoseconds> limit = test_timeout_limit(timeout_, descriptor.timeout_ms);
  Watched watched = watch_start(std::move(start), limit);
  if (!watched.wait_status && !watched.timed_out) {
    // Lost with its spawner, which another test may have stopped or ended: it runs
    // again, under a spawner that no other test shares.
    if (first) first->signal(SIGKILL);  // what is left of it
    if (std::shared_ptr<ProcessSpawner> own = spawners_ ? spawners_->start_own() : nullptr) {
      auto again = this->start(descriptor, !settings.no_capture, own);
      if (Start* next = std::get_if<Start>(&again)) {
        if (!next->process || test->run_again_in(next->process)) {
          ran_again = true;
          watched = watch_start(std::move(*next), limit);
        } else {
          next->process->signal(SIGKILL);
          static_cast<void>(next->process->wait_status());
        }
      }
    }
  }

  ProcessEnd end;
  end.lost = !watched.wait_status;
  end.ran_again = ran_again;
  end.wait_status = watched.wait_status.value_or(SIGKILL);
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started);
  if (!watched.frame.empty()) {
    end.result = watched.frame.size() <= longest_child_result_frame ? decode_child_result(watched.frame)
                                                                    : std::nullopt;
    end.result_unreadable = !end.result;
  }
  // Past its time-out a test has timed out, whatever it reports afterwards.
  if (watched.timed_out) end.timeout = test_timeout_message(timeout_, descriptor.timeout_ms);
  if (end.result && end.result->wrote_backtrace_hint) hint_shown_.store(true);

  const std::chrono::nanoseconds run_time = end.result ? end.result->exec_time : elapsed;
  std::optional<std::chrono::nanoseconds> exec_time;
  if (settings.time_options) exec_time = run_time;
  FinishedTest finished{id,
                        descriptor,
                        judge_test_process(descriptor, end, settings.time_options),
                        exec_time,
                        watched.output.take(),
                        run_time};
  settings.queue.send(std::move(finished));
}

ProcessLauncher::Watched ProcessLauncher::watch_start(Start start,
                                                      std::optional<std::chrono::nanoseconds> limit) const {
  if (start.process) {
    return watch_process(*start.process, std::move(start.output), std::move(start.result), limit);
  }
  // Lost before it was known: what it wrote before it ended is all there is.
  Watched watched;
  if (start.output) drain(start.output.get(), [&](std::string_view bytes) { watched.output.append(bytes); });
  return watched;
}

ProcessLauncher::Watched ProcessLauncher::watch_process(StartedProcess& process, OwnedFd output_end,
                                                        OwnedFd result_end,
                                                        std::optional<std::chrono::nanoseconds> limit) const {
  Watched watched;
  auto keep_output = [&](std::string_view bytes) { watched.output.append(bytes); };
  auto keep_frame = [&](std::string_view bytes) {
    // A frame longer than the longest is not read further (and so is unreadable).
    if (watched.frame.size() <= longest_child_result_frame) watched.frame += bytes;
  };
  std::optional<ChildWatch::Clock::time_point> deadline;
  if (limit) deadline = ChildWatch::Clock::now() + *limit;
  ChildWatch watch(process, deadline);

  // Without a process descriptor, the end of both pipes ends the watch.
  while (output_end || result_end || watch.end_descriptor() >= 0) {
    const ChildWatch::Woke woke = watch.wait({output_end.get(), result_end.get()}, [&](int fd) {
      if (fd == output_end.get()) {
        if (!read_some(fd, keep_output)) output_end.reset();
      } else if (fd == result_end.get()) {
        if (!read_some(fd, keep_frame)) result_end.reset();
      }
    });
    if (woke.ready < 0 && errno != EINTR) break;
    if (woke.ended) {
      if (output_end) drain(output_end.get(), keep_output);
      if (result_end) drain(result_end.get(), keep_frame);
      break;
    }
    watch.after(woke);
  }
  watched.timed_out = watch.timed_out();
  // What a test started and left running in its group ends with it, whether it timed
  // out or ended on its own.
  process.signal_group(SIGKILL);
  watched.wait_status = process.wait_status();
  return watched;
}

}  // namespace testrun
