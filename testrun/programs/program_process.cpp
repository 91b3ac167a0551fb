#include "testrun/programs/program_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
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
#include "testrun/programs/program_process_registry.h"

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

// What the child needs between vfork and exec, made before the vfork: the child
// borrows the parent's memory while the parent waits, so it only makes
// async-signal-safe calls, changes no memory of the parent's, and never returns.
struct ChildSetUp {
  pid_t parent = -1;
  int output = -1;
  int exec_error = -1;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
};

// Makes `fd` the descriptor `target`, open across the exec.
void place(int fd, int target) {
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);
  } else {
    ::dup2(fd, target);
  }
}

// In the child: a group of its own, killed with its parent (the thread that started
// it) should that end first, standard output and error into our pipe, standard
// input from /dev/null, every signal's action the default and none blocked; then
// the program.
[[noreturn]] void become_program(const ChildSetUp& set_up) {
  lead_own_process_group();
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent ended before the line above: nobody would kill this process.
  if (::getppid() != set_up.parent) _exit(127);
  place(set_up.output, STDOUT_FILENO);
  place(set_up.output, STDERR_FILENO);
  const int null_input = ::open("/dev/null", O_RDONLY);
  if (null_input >= 0 && null_input != STDIN_FILENO) {
    ::dup2(null_input, STDIN_FILENO);
    ::close(null_input);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    ::sigaction(signal_number, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::execve(set_up.argv[0], set_up.argv, set_up.envp);
  const int error = errno;
  static_cast<void>(::write(set_up.exec_error, &error, sizeof error));
  _exit(127);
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
  // The child writes why its exec failed here; the exec closes it otherwise.
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::string(error_text(errno));
  OwnedFd error_read(ends[0]);
  OwnedFd error_write(ends[1]);

  std::vector<std::string> argument_texts = arguments;
  std::vector<std::string> environment = environment_for(removed_prefixes, added);
  std::vector<char*> argv = pointers_to(argument_texts);
  std::vector<char*> envp = pointers_to(environment);
  const ChildSetUp set_up{::getpid(), write_end.get(), error_write.get(), argv.data(), envp.data()};

  // Every signal blocked across the vfork, so that no handler of ours runs in the
  // child before it has put every signal back to its default. vfork, not fork: the
  // child does not copy the parent's page tables, which makes each start cheaper.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::vfork();
  if (pid == 0) become_program(set_up);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  write_end.reset();
  error_write.reset();
  if (pid < 0) return std::string(error_text(fork_error));
  lead_group_of(pid);

  int exec_error = 0;
  ssize_t got = 0;
  while ((got = ::read(error_read.get(), &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return std::string(error_text(exec_error));
  }
  OwnedFd pid_fd = open_pid_fd(pid);
  ProgramProcess process(pid, std::move(read_end), std::move(pid_fd));
  // Once this process has begun to end on a signal, no new program outlives it.
  if (!record_program_group(pid, process.pid_fd())) process.kill_group();
  return process;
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
    reap();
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
  status_ = reap();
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
    status_ = reap();
  }
  return *status_;
}

int ProgramProcess::reap() {
  forget_program_group(pid_);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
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
