#include "testrun/isolation/started_process.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "testrun/isolation/process_spawner.h"
#include "testrun/isolation/spawner_supply.h"
#include "testrun/process/pid_fd.h"
#include "testrun/process/process_group.h"

namespace testrun {
namespace {

// While the status is awaited from a spawner, it is checked on this often.
constexpr int status_slice_ms = 50;

}  // namespace

StartedProcess::StartedProcess(pid_t pid, OwnedFd pid_fd) : pid_(pid), pid_fd_(std::move(pid_fd)) {}

StartedProcess::StartedProcess(pid_t pid, OwnedFd pid_fd, std::shared_ptr<ProcessSpawner> spawner,
                               OwnedFd status)
    : pid_(pid), pid_fd_(std::move(pid_fd)), spawner_(std::move(spawner)), status_(std::move(status)) {}

int StartedProcess::end_descriptor() const { return spawner_ ? status_.get() : pid_fd_.get(); }

ProcessSpawner* StartedProcess::spawner_to_watch() const { return spawner_.get(); }

void StartedProcess::signal(int signal_number) {
  std::lock_guard lock(mutex_);
  if (reaped_) return;
  // The process first: it may have left its group.
  if (pid_fd_) {
    static_cast<void>(signal_through_pid_fd(pid_fd_.get(), signal_number));
  } else if (spawner_) {
    static_cast<void>(spawner_->signal(pid_, signal_number));
  } else {
    ::kill(pid_, signal_number);
  }
  static_cast<void>(signal_process_group(pid_, signal_number));
}

void StartedProcess::signal_group(int signal_number) {
  std::lock_guard lock(mutex_);
  // A child of this process, once reaped, no longer holds its group's number.
  if (reaped_ && !spawner_) return;
  static_cast<void>(signal_process_group(pid_, signal_number));
}

std::optional<int> StartedProcess::wait_status() {
  if (spawner_) {
    std::optional<int> status = status_from_spawner();
    std::lock_guard lock(mutex_);
    // Without its status, the process may still run (its process descriptor still
    // reaches it).
    reaped_ = status.has_value();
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

std::optional<int> StartedProcess::status_from_spawner() {
  // The spawner reaps its children and hands the wait status over at once; one
  // that has failed never will, and is stopped, which ends the pipe.
  const auto deadline = std::chrono::steady_clock::now() + ProcessSpawner::answer_limit;
  for (;;) {
    pollfd reported{status_.get(), POLLIN, 0};
    const int ready = ::poll(&reported, 1, status_slice_ms);
    if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    if (ready < 0) continue;
    if (SpawnerSupply::stop_if_failed(*spawner_)) continue;
    if (std::chrono::steady_clock::now() >= deadline) spawner_->stop();
  }
  unsigned char bytes[sizeof(int)];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::read(status_.get(), bytes + got, sizeof bytes - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  if (got != sizeof bytes) return std::nullopt;
  int status = 0;
  std::memcpy(&status, bytes, sizeof status);
  return status;
}

}  // namespace testrun
