#include "testrun/isolation/test_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string_view>

#include "testrun/core/io_result.h"
#include "testrun/isolation/isolated_child.h"
#include "testrun/isolation/owned_fd.h"
#include "testrun/isolation/process_judgement.h"
#include "testrun/isolation/process_spawner.h"
#include "testrun/run/process_arguments.h"

namespace testrun {
namespace {

using Clock = std::chrono::steady_clock;

// How long a child may take to end after SIGTERM before it gets SIGKILL.
constexpr auto termination_grace = std::chrono::seconds(1);
// A result frame longer than this is not read further (and so is unreadable).
constexpr std::size_t longest_result_frame = std::size_t{64} << 20;
constexpr std::size_t watcher_stack_size = std::size_t{256} << 10;

struct Pipe {
  OwnedFd read;
  OwnedFd write;
};

std::optional<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{OwnedFd(ends[0]), OwnedFd(ends[1])};
}

// A descriptor that waits for the child's end in poll(), where the system has them.
int open_pid_fd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  static_cast<void>(pid);
  return -1;
#endif
}

std::string executable_path() {
  if (::access("/proc/self/exe", X_OK) == 0) return "/proc/self/exe";
  const std::vector<std::string> arguments = process_arguments();
  return arguments.empty() ? std::string() : arguments.front();
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Appends what can be read from `fd` now; false at the end of the stream (or an error).
bool read_some(int fd, std::string& into, std::size_t limit) {
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      if (into.size() < limit) into.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Reads what is left in a pipe without waiting for writers that may never close it
// (a process the test started and left running).
void drain(int fd, std::string& into, std::size_t limit) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  while (read_some(fd, into, limit)) {
  }
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000 ? 60'000 : static_cast<int>(left);
}

}  // namespace

TestProcess::TestProcess(pid_t pid) : pid_(pid), end_(open_pid_fd(pid)) {}

TestProcess::TestProcess(pid_t pid, std::shared_ptr<ProcessSpawner> spawner, OwnedFd end)
    : pid_(pid), spawner_(std::move(spawner)), end_(std::move(end)) {}

void TestProcess::signal(int signal_number) {
  std::lock_guard lock(mutex_);
  if (reaped_) return;
  if (spawner_) {
    spawner_->signal(pid_, signal_number);
  } else {
    ::kill(pid_, signal_number);
  }
}

int TestProcess::reap() {
  if (spawner_) {
    // The spawner reaps its children and hands over the wait status. Without it, the
    // spawner has ended, and its children with it (killed, as they asked at start).
    unsigned char bytes[sizeof(int)];
    std::size_t got = 0;
    while (got < sizeof bytes) {
      const ssize_t n = ::read(end_.get(), bytes + got, sizeof bytes - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    int status = SIGKILL;  // the wait status of a process killed by SIGKILL
    if (got == sizeof bytes) std::memcpy(&status, bytes, sizeof status);
    std::lock_guard lock(mutex_);
    reaped_ = true;
    return status;
  }
  // Wait for the end without reaping, so that signal() never reaches a reused id.
  siginfo_t info;
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(mutex_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return status;
}

ProcessLauncher::ProcessLauncher(std::optional<HardTimeout> timeout, std::shared_ptr<ProcessSpawner> spawner)
    : program_(executable_path()), timeout_(std::move(timeout)), spawner_(std::move(spawner)) {
  const std::vector<std::string> arguments = process_arguments();
  first_argument_ = arguments.empty() ? program_ : arguments.front();
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!starts_with(*entry, child_env::prefix)) environment_.emplace_back(*entry);
  }
  environment_.push_back(std::string(child_env::result_fd) + "=" + std::to_string(child_result_descriptor));
  environment_.push_back(std::string(child_env::parent) + "=" + std::to_string(::getpid()));
}

std::optional<RunningTest> ProcessLauncher::launch(const std::shared_ptr<LaunchSettings>& settings,
                                                   std::size_t id, const TestDescriptor& descriptor) {
  const bool capture = !settings->no_capture;
  auto fail_now = [&](int error_number) {
    settings->queue.send(
        FinishedTest{id,
                     descriptor,
                     outcome::FailedWithMessage{"could not start the test process: " +
                                                io_error_from_errno(error_number).description},
                     settings->time_options ? std::optional(std::chrono::nanoseconds(0)) : std::nullopt,
                     {}});
    return std::nullopt;
  };

  std::optional<Pipe> output;
  if (capture && !(output = make_pipe())) return fail_now(errno);
  std::optional<Pipe> result = make_pipe();
  if (!result) return fail_now(errno);

  const int output_write = output ? output->write.get() : -1;
  std::shared_ptr<TestProcess> process;
  if (spawner_) process = fork_through_spawner(descriptor, output_write, result->write.get());
  if (!process) {
    auto spawned = spawn_program(&descriptor, output_write, result->write.get());
    if (const int* error = std::get_if<int>(&spawned)) return fail_now(*error);
    process = std::get<std::shared_ptr<TestProcess>>(std::move(spawned));
  }

  // The parent keeps only the read ends, so the pipes end when the child does.
  if (output) output->write.reset();
  result->write.reset();
  const int output_fd = output ? output->read.release() : -1;
  const int result_fd = result->read.release();
  auto self = shared_from_this();
  auto body = [self, settings, id, descriptor, process, output_fd, result_fd] {
    self->watch(*settings, id, descriptor, process, output_fd, result_fd);
  };
  auto spawned = TestThread::spawn(descriptor.name, watcher_stack_size, body);
  if (auto* thread = std::get_if<TestThread>(&spawned)) {
    return RunningTest{std::move(*thread), std::make_shared<std::atomic<bool>>(false), nullptr, process};
  }
  // No thread to watch it: watch it from here.
  body();
  return std::nullopt;
}

std::shared_ptr<TestProcess> ProcessLauncher::fork_through_spawner(const TestDescriptor& descriptor,
                                                                   int output_fd, int result_fd) {
  const std::optional<std::uint64_t> index = spawner_->index_of(descriptor.name);
  if (!index) return nullptr;
  return ask_spawner(StartRequest{*index, hint_shown_.load(), output_fd >= 0}, output_fd, result_fd);
}

std::shared_ptr<TestProcess> ProcessLauncher::ask_spawner(const StartRequest& request, int output_fd,
                                                          int result_fd) {
  std::optional<Pipe> end = make_pipe();
  if (!end) return nullptr;
  const SpawnReply started = spawner_->start_test(request, output_fd, result_fd, end->write.get());
  if (started.error_number != 0) return nullptr;
  return std::make_shared<TestProcess>(started.pid, spawner_, std::move(end->read));
}

std::variant<std::shared_ptr<TestProcess>, int> ProcessLauncher::start_worker(int output_fd, int channel_fd) {
  if (spawner_) {
    if (auto process = ask_spawner(StartRequest{0, false, output_fd >= 0, true}, output_fd, channel_fd)) {
      return process;
    }
  }
  return spawn_program(nullptr, output_fd, channel_fd);
}

std::variant<std::shared_ptr<TestProcess>, int> ProcessLauncher::spawn_program(
    const TestDescriptor* descriptor, int output_fd, int result_fd) {
  OwnedFd moved_result;
  if (result_fd == child_result_descriptor) {
    // dup2 onto itself would keep close-on-exec set: move it out of the way first.
    moved_result = OwnedFd(::fcntl(result_fd, F_DUPFD_CLOEXEC, child_result_descriptor + 1));
    if (!moved_result) return errno;
    result_fd = moved_result.get();
  }

  std::vector<std::string> environment = environment_;
  if (descriptor != nullptr) {
    environment.push_back(std::string(child_env::test) + "=" + std::string(descriptor->name));
    if (hint_shown_.load()) environment.push_back(std::string(child_env::hint_shown) + "=1");
  } else {
    environment.push_back(std::string(child_env::worker) + "=1");
  }
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string exact = "--exact";
  std::string end_of_options = "--";
  std::string name(descriptor != nullptr ? descriptor->name : std::string_view());
  std::string first = first_argument_;
  char* argv[] = {first.data(), exact.data(), end_of_options.data(), name.data(), nullptr};
  if (descriptor == nullptr) argv[1] = nullptr;  // a worker takes no arguments

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, result_fd, child_result_descriptor);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return error;
  return std::make_shared<TestProcess>(pid);
}

void ProcessLauncher::watch(LaunchSettings& settings, std::size_t id, const TestDescriptor& descriptor,
                            const std::shared_ptr<TestProcess>& process, int output_fd, int result_fd) {
  const auto started = Clock::now();
  OwnedFd output_end(output_fd);
  OwnedFd result_end(result_fd);
  std::string output;
  std::string frame;
  std::optional<Clock::time_point> deadline;
  if (timeout_) deadline = started + timeout_->limit;
  bool timed_out = false;
  bool killed = false;

  for (;;) {
    pollfd watched[3];
    nfds_t count = 0;
    for (const int fd : {output_end.get(), result_end.get(), process->end_descriptor()}) {
      if (fd >= 0) watched[count++] = pollfd{fd, POLLIN, 0};
    }
    if (count == 0) break;  // without a process descriptor, the end of both pipes ends the watch
    const int wait_ms = deadline ? milliseconds_until(*deadline) : -1;
    const int ready = ::poll(watched, count, wait_ms);
    if (ready < 0 && errno != EINTR) break;
    bool child_ended = false;
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (watched[i].revents == 0) continue;
      const int fd = watched[i].fd;
      if (fd == process->end_descriptor()) {
        child_ended = true;
      } else if (fd == output_end.get()) {
        if (!read_some(fd, output, std::string::npos)) output_end.reset();
      } else if (fd == result_end.get()) {
        if (!read_some(fd, frame, longest_result_frame + 1)) result_end.reset();
      }
    }
    if (child_ended) {
      if (output_end.get() >= 0) drain(output_end.get(), output, std::string::npos);
      if (result_end.get() >= 0) drain(result_end.get(), frame, longest_result_frame + 1);
      break;
    }
    if (deadline && Clock::now() >= *deadline) {
      if (!timed_out) {
        timed_out = true;
        process->signal(SIGTERM);
        deadline = Clock::now() + termination_grace;
      } else if (!killed) {
        killed = true;
        process->signal(SIGKILL);
        deadline.reset();
      }
    }
  }

  ProcessEnd end;
  end.wait_status = process->reap();
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started);
  if (!frame.empty()) {
    end.result = frame.size() <= longest_result_frame ? decode_child_result(frame) : std::nullopt;
    end.result_unreadable = !end.result;
  }
  const bool reported_and_exited =
      end.result && WIFEXITED(end.wait_status) && WEXITSTATUS(end.wait_status) == 0;
  if (timed_out && !reported_and_exited) end.timeout = timeout_->failure_message();
  if (end.result && end.result->wrote_backtrace_hint) hint_shown_.store(true);

  std::optional<std::chrono::nanoseconds> exec_time;
  if (settings.time_options) exec_time = end.result ? end.result->exec_time : elapsed;
  FinishedTest finished{id, descriptor, judge_test_process(descriptor, end, settings.time_options), exec_time,
                        std::move(output)};
  settings.queue.send(std::move(finished));
}

}  // namespace testrun
