#include "testrun/programs/program_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "testrun/process/pid_fd.h"
#include "testrun/process/process_group.h"

extern char** environ;

namespace testrun {
namespace {

// The system's text for an errno value, safely from any thread.
std::string error_text(int error) { return std::generic_category().message(error); }

bool removed(std::string_view variable, const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes) {
    if (variable.starts_with(prefix)) return true;
  }
  return false;
}

std::vector<std::string> environment_for(const std::vector<std::string>& removed_prefixes,
                                         const std::vector<std::string>& added) {
  std::vector<std::string> environment;
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    const std::string_view text(*variable);
    if (removed(text, removed_prefixes)) continue;
    bool replaced = false;
    for (const auto& addition : added) {
      const std::size_t equals = addition.find('=');
      if (text.substr(0, text.find('=') + 1) == std::string_view(addition).substr(0, equals + 1))
        replaced = true;
    }
    if (!replaced) environment.emplace_back(text);
  }
  environment.insert(environment.end(), added.begin(), added.end());
  return environment;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::variant<ProgramProcess, std::string> ProgramProcess::start(
    const std::vector<std::string>& arguments, const std::vector<std::string>& removed_prefixes,
    const std::vector<std::string>& added) {
  if (arguments.empty()) return std::string("no program to start");
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::string(error_text(errno));
  OwnedFd read_end(ends[0]);
  OwnedFd write_end(ends[1]);
  if (::fcntl(read_end.get(), F_SETFL, O_NONBLOCK) != 0) return std::string(error_text(errno));

  std::vector<std::string> argument_texts = arguments;
  std::vector<std::string> environment = environment_for(removed_prefixes, added);
  std::vector<char*> argv = pointers_to(argument_texts);
  std::vector<char*> envp = pointers_to(environment);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);
  // A group of its own, no signal blocked, every signal's action the default.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::string(error_text(error));
  OwnedFd pid_fd = open_pid_fd(pid);
  return ProgramProcess(pid, std::move(read_end), std::move(pid_fd));
}

ProgramProcess::ProgramProcess(pid_t pid, OwnedFd output, OwnedFd pid_fd)
    : pid_(pid), output_(std::move(output)), pid_fd_(std::move(pid_fd)) {}

ProgramProcess::ProgramProcess(ProgramProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_(std::move(other.output_)),
      pid_fd_(std::move(other.pid_fd_)),
      status_(other.status_) {}

ProgramProcess::~ProgramProcess() {
  if (pid_ <= 0) return;
  if (!status_) {
    signal_process_group(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::optional<int> ProgramProcess::try_reap() {
  if (status_) return status_;
  // Looked at without reaping first, so that what the process left in its group
  // is ended while its id still names that group and no other.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != pid_)
    return std::nullopt;
  kill_group();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = status;
  return status_;
}

int ProgramProcess::stop(std::chrono::milliseconds grace) {
  if (try_reap()) return *status_;
  signal_process_group(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!try_reap() && std::chrono::steady_clock::now() < deadline) {
    if (pid_fd_) {
      pollfd watched{pid_fd_.get(), POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      ::poll(&watched, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)) + 1);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!status_) {
    signal_process_group(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
  }
  return *status_;
}

void ProgramProcess::kill_group() const {
  if (!status_) signal_process_group(pid_, SIGKILL);
}

bool read_available(int fd, std::string& into, std::size_t limit) {
  char buffer[65536];
  for (std::size_t total = 0; total < limit;) {
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - total));
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      total += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

}  // namespace testrun
