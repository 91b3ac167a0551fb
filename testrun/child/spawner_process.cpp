#include "testrun/child/spawner_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "testrun/child/isolated_child.h"
#include "testrun/child/program_file.h"
#include "testrun/child/worker_process.h"
#include "testrun/process/descriptor_passing.h"
#include "testrun/process/pid_fd.h"
#include "testrun/process/private_descriptor.h"
#include "testrun/process/process_group.h"
#include "testrun/process/spawner_messages.h"

namespace testrun {
namespace {

// The write end of the pipe that wakes the spawner's loop when a child ends; the
// signal handler can reach nothing else. Set once, in the spawner process only.
int child_ended_pipe = -1;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Set when the runner has ended (the signal the system sends this process then).
volatile std::sig_atomic_t runner_ended = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The signal that tells the spawner its runner has ended: caught, so that it ends
// the process groups it started before it goes.
constexpr int runner_ended_signal = SIGTERM;

extern "C" void on_child_ended(int /*signal_number*/) {
  const int saved = errno;
  const char byte = 0;
  static_cast<void>(::write(child_ended_pipe, &byte, 1));
  errno = saved;
}

extern "C" void on_runner_ended(int signal_number) {
  runner_ended = 1;
  on_child_ended(signal_number);
}

class Spawner {
 public:
  Spawner(OwnedFd socket, std::span<const TestDescriptor> registry, bool may_fork)
      : socket_(std::move(socket)), registry_(registry), may_fork_(may_fork) {}

  // False when the pipe that reports ended children cannot be set up.
  bool set_up() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wake_read_.reset(ends[0]);
    wake_write_.reset(ends[1]);
    child_ended_pipe = wake_write_.get();
    struct sigaction action {};
    action.sa_handler = on_child_ended;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    if (::sigaction(SIGCHLD, &action, nullptr) != 0) return false;
    struct sigaction ended {};
    ended.sa_handler = on_runner_ended;
    sigemptyset(&ended.sa_mask);
    return ::sigaction(runner_ended_signal, &ended, &runner_ended_default_) == 0;
  }

  // Kills every process group this spawner started whose leader it has not reaped,
  // with whatever the tests left in them: nothing of the run outlives it there.
  void end_groups() {
    for (const auto& [pid, end] : running_) static_cast<void>(signal_process_group(pid, SIGKILL));
  }

  void serve() {
    std::array<unsigned char, spawn_request_size + 1> buffer{};
    for (;;) {
      if (runner_ended != 0) return;
      pollfd watched[2] = {{socket_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched[1].revents != 0) reap_ended();
      if (watched[0].revents == 0) continue;
      ReceiveResult received = receive_packet(socket_.get(), buffer, spawn_request_most_fds);
      if (received.error == EINTR) continue;
      if (received.error != 0 || (received.packet.size == 0 && received.packet.fds.empty())) return;
      OwnedFd pid_fd;
      const SpawnReply reply = answer(received.packet, std::span(buffer).first(received.packet.size), pid_fd);
      const auto bytes = encode_spawn_reply(reply);
      const int fds[] = {pid_fd.get()};
      if (send_packet(socket_.get(), bytes, pid_fd ? std::span<const int>(fds) : std::span<const int>()) !=
          0) {
        return;
      }
    }
  }

 private:
  SpawnReply answer(ReceivedPacket& packet, std::span<const unsigned char> bytes, OwnedFd& pid_fd) {
    if (packet.truncated) return SpawnReply{0, EMSGSIZE};
    auto decoded = decode_spawn_request(bytes, packet.fds.size(), registry_.size());
    if (std::holds_alternative<RequestError>(decoded)) return SpawnReply{0, EINVAL};
    const SpawnRequest& request = std::get<SpawnRequest>(decoded);
    if (const auto* signal = std::get_if<SignalRequest>(&request)) {
      // Only a child not yet reaped: its process id cannot have been given to another.
      if (running_.count(signal->pid) == 0) return SpawnReply{0, ESRCH};
      return SpawnReply{0, ::kill(signal->pid, signal->signal_number) == 0 ? 0 : errno};
    }
    return start(std::get<StartRequest>(request), packet.fds, pid_fd);
  }

  // Received descriptors, in order: the streams (one when captured, else two), the
  // result pipe and the end pipe.
  SpawnReply start(const StartRequest& request, std::vector<OwnedFd>& fds, OwnedFd& pid_fd) {
    pid_t pid = 0;
    if (may_fork_ && !request.from_program_file) {
      const pid_t spawner = ::getpid();
      // Held back until the child has the signal's old disposition: a signal sent to
      // the child as soon as it is known must not reach this process's handler there.
      sigset_t held;
      sigemptyset(&held);
      sigaddset(&held, runner_ended_signal);
      sigset_t before;
      ::pthread_sigmask(SIG_BLOCK, &held, &before);
      pid = ::fork();
      if (pid == 0) become_test_process(request, fds, spawner, before);
      const int fork_error = errno;
      ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
      if (pid < 0) return SpawnReply{0, fork_error};
      lead_group_of(pid);
    } else {
      if (!program_) program_ = ProgramFile::of_this_process();
      const TestStreams streams = request.output_captured ? TestStreams{fds[0].get(), fds[0].get()}
                                                          : TestStreams{fds[0].get(), fds[1].get()};
      const int result = fds[fds.size() - 2].get();
      const SpawnedProcess spawned = request.worker
                                         ? spawn_worker_process(*program_, streams, result)
                                         : spawn_test_process(*program_, registry_[request.index].name,
                                                              streams, result, request.hint_shown);
      if (spawned.error_number != 0) return SpawnReply{0, spawned.error_number};
      pid = spawned.pid;
    }
    // Not yet reaped: the descriptor refers to this very process.
    pid_fd = open_pid_fd(pid);
    // The end pipe stays here until the child is reaped; the other ends are the child's.
    running_.emplace(pid, std::move(fds.back()));
    return SpawnReply{pid, 0};
  }

  // In the forked child: it leads a process group of its own, the received pipes
  // become its streams and result descriptor (a worker's channel to the runner), and nothing of the spawner's
  // stays open.
  [[noreturn]] void become_test_process(const StartRequest& request, std::vector<OwnedFd>& fds, pid_t spawner,
                                        const sigset_t& signal_mask) {
    lead_own_process_group();
    static_cast<void>(::sigaction(runner_ended_signal, &runner_ended_default_, nullptr));
    ::pthread_sigmask(SIG_SETMASK, &signal_mask, nullptr);
    std::array<int, spawn_request_most_fds> moved{};
    for (std::size_t i = 0; i < fds.size(); ++i)
      moved[i] = ::fcntl(fds[i].get(), F_DUPFD, lowest_private_descriptor);
    // Any of these may sit where the streams go, so they close first.
    for (OwnedFd& fd : fds) ::close(fd.release());
    for (auto& [pid, end] : running_) ::close(end.release());
    ::close(socket_.release());
    ::close(wake_read_.release());
    ::close(wake_write_.release());
    const int output = moved[0];
    const int error = moved[request.output_captured ? 0 : 1];
    const bool streams_ok =
        output >= 0 && error >= 0 && ::dup2(output, STDOUT_FILENO) >= 0 && ::dup2(error, STDERR_FILENO) >= 0;
    const int result = moved[fds.size() - 2];
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (moved[i] >= 0 && static_cast<int>(i) != static_cast<int>(fds.size() - 2)) ::close(moved[i]);
    }
    if (!streams_ok || result < 0) _exit(101);
    if (request.worker) serve_as_worker(registry_, result, spawner);
    run_isolated_test(registry_[request.index], result, request.hint_shown, spawner);
  }

  // Hands each ended child's wait status to its end pipe, then closes that.
  void reap_ended() {
    char drained[64];
    while (::read(wake_read_.get(), drained, sizeof drained) > 0) {
    }
    int status = 0;
    pid_t pid = 0;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
      const auto found = running_.find(pid);
      if (found == running_.end()) continue;
      unsigned char bytes[sizeof status];
      std::memcpy(bytes, &status, sizeof status);
      while (::write(found->second.get(), bytes, sizeof bytes) < 0 && errno == EINTR) {
      }
      running_.erase(found);
    }
  }

  OwnedFd socket_;
  OwnedFd wake_read_;
  OwnedFd wake_write_;
  std::span<const TestDescriptor> registry_;
  bool may_fork_;
  std::optional<ProgramFile> program_;          // how to start test processes from the file, once needed
  std::unordered_map<pid_t, OwnedFd> running_;  // children not yet reaped, with their end pipes
  struct sigaction runner_ended_default_ {};    // as the signal was handled before, for children
};

}  // namespace

void serve_as_spawner(OwnedFd socket, std::span<const TestDescriptor> registry, pid_t runner, bool may_fork) {
  Spawner spawner(std::move(socket), registry, may_fork);
  const bool set_up = spawner.set_up();
#ifdef __linux__
  // The runner's end, even by SIGKILL, reaches this process as a signal it handles.
  ::prctl(PR_SET_PDEATHSIG, set_up ? runner_ended_signal : SIGKILL);
#endif
  if (::getppid() != runner) _exit(0);
  if (set_up) spawner.serve();
  // Children still running end with this process (they asked for it at start); what
  // they started in their groups ends too.
  spawner.end_groups();
  _exit(0);
}

}  // namespace testrun
