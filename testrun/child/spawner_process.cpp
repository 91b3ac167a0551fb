#include "testrun/child/spawner_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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
  Spawner(OwnedFd socket, std::span<const TestDescriptor> registry, pid_t runner, bool may_fork)
      : socket_(std::move(socket)), registry_(registry), runner_(runner), may_fork_(may_fork) {}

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
    if (ready_) static_cast<void>(signal_process_group(ready_->pid, SIGKILL));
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
      started_test_ = false;
      const SpawnReply reply = answer(received.packet, std::span(buffer).first(received.packet.size), pid_fd);
      const auto bytes = encode_spawn_reply(reply);
      const int fds[] = {pid_fd.get()};
      if (send_packet(socket_.get(), bytes, pid_fd ? std::span<const int>(fds) : std::span<const int>()) !=
          0) {
        return;
      }
      // Once this spawner forks tests, the next one is forked now, while the runner
      // goes on: the next request finds it ready. (Not after a worker: a lane starts
      // one and keeps it.) This request's descriptors close first, so that it holds
      // none of them.
      received.packet.fds.clear();
      if (reply.pid > 0 && started_test_ && may_fork_ && forks_ahead_ && !ready_) fork_ready();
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
    if (std::holds_alternative<SiblingRequest>(request)) return start_sibling(std::move(packet.fds.front()));
    return start(std::get<StartRequest>(request), packet.fds, pid_fd);
  }

  // Starts another spawner on `socket`: a copy of this process whose parent is the
  // runner, as this one's is, so that the runner waits for it, stops it and sees it
  // stopped as it does this one, and it ends with the runner as this one does. Its
  // forks copy no more than this one's: it is this process, without its children.
  SpawnReply start_sibling(OwnedFd socket) {
#if defined(__linux__) && defined(SYS_clone)
    // Held back until the copy has its own handler: until then this process's
    // handler would write to a pipe the copy does not have.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, runner_ended_signal);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
    // A raw clone, as fork() offers no way to give the new process this one's
    // parent. The copy runs nothing that depends on the C library's record of its
    // thread id (its own children are started by fork(), which sets theirs).
    const long pid = ::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (pid == 0) become_sibling(std::move(socket), before);
    const int clone_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) return SpawnReply{0, clone_error};
    return SpawnReply{static_cast<pid_t>(pid), 0};
#else
    static_cast<void>(socket);
    return SpawnReply{0, ENOSYS};
#endif
  }

  // In the copy: nothing of this spawner's stays open (its children are not the
  // copy's), and the copy serves its own socket.
  [[noreturn]] void become_sibling(OwnedFd socket, const sigset_t& signal_mask) {
    for (auto& [pid, end] : running_) ::close(end.release());
    if (ready_) ::close(ready_->channel.release());
    ::close(socket_.release());
    ::close(wake_read_.release());
    ::close(wake_write_.release());
    child_ended_pipe = -1;
    struct sigaction ended {};
    ended.sa_handler = SIG_DFL;
    sigemptyset(&ended.sa_mask);
    static_cast<void>(::sigaction(runner_ended_signal, &ended, nullptr));
    static_cast<void>(::sigaction(SIGCHLD, &ended, nullptr));
    ::pthread_sigmask(SIG_SETMASK, &signal_mask, nullptr);
    // Its children get back the disposition the program gave the signal.
    static_cast<void>(::sigaction(runner_ended_signal, &runner_ended_default_, nullptr));
    serve_as_spawner(std::move(socket), registry_, runner_, may_fork_);
  }

  // Received descriptors, in order: the streams (one when captured, else two), the
  // result pipe and the end pipe.
  SpawnReply start(const StartRequest& request, std::vector<OwnedFd>& fds, OwnedFd& pid_fd) {
    started_test_ = !request.worker;
    pid_t pid = 0;
    if (may_fork_ && !request.from_program_file && (pid = hand_to_ready(request, fds)) > 0) {
      // Forked ahead: it has its work now, and its descriptors.
    } else if (may_fork_ && !request.from_program_file) {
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

  // Forks a process that waits, in a group of its own, for the test it is to run
  // (or to become a worker): the fork's cost is paid between requests, not while
  // the runner waits for an answer. None when it cannot be forked.
  void fork_ready() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
    OwnedFd ours(ends[0]);
    OwnedFd theirs(ends[1]);
    const pid_t spawner = ::getpid();
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, runner_ended_signal);
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ours.release());
      wait_as_ready(std::move(theirs), spawner, before);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
      forks_ahead_ = false;  // forks fail here: each test is forked when asked for, as before
      return;
    }
    lead_group_of(pid);
    ready_ = Ready{pid, std::move(ours)};
  }

  // Hands the request and its descriptors to the process forked ahead; its process
  // id, or 0 when there is none or it has gone (then this request forks its own).
  pid_t hand_to_ready(const StartRequest& request, const std::vector<OwnedFd>& fds) {
    if (!ready_) return 0;
    Ready ready = std::move(*ready_);
    ready_.reset();
    std::array<int, spawn_request_most_fds> passed{};
    for (std::size_t i = 0; i < fds.size(); ++i) passed[i] = fds[i].get();
    const auto bytes = encode_spawn_request(request);
    if (send_packet(ready.channel.get(), bytes, std::span<const int>(passed.data(), fds.size())) != 0) {
      // Ended before it had work (killed from outside): it is reaped, and this
      // request forks another.
      static_cast<void>(signal_process_group(ready.pid, SIGKILL));
      forget_ready(ready.pid);
      return 0;
    }
    return ready.pid;
  }

  // Reaps a process forked ahead that has gone before it had work.
  void forget_ready(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }

  // In the process forked ahead: it leads its own group, keeps nothing of the
  // spawner's but the channel on which its work arrives, and waits for that work;
  // it ends quietly when the spawner ends first.
  [[noreturn]] void wait_as_ready(OwnedFd channel, pid_t spawner, const sigset_t& signal_mask) {
    lead_own_process_group();
    for (auto& [pid, end] : running_) ::close(end.release());
    if (ready_) ::close(ready_->channel.release());
    ::close(socket_.release());
    ::close(wake_read_.release());
    ::close(wake_write_.release());
    std::array<unsigned char, spawn_request_size + 1> buffer{};
    ReceiveResult received{};
    do {
      received = receive_packet(channel.get(), buffer, spawn_request_most_fds);
    } while (received.error == EINTR);
    if (received.error != 0 || received.packet.truncated) _exit(0);
    auto decoded = decode_spawn_request(std::span(buffer).first(received.packet.size),
                                        received.packet.fds.size(), registry_.size());
    const auto* request = std::get_if<SpawnRequest>(&decoded);
    const auto* start = request != nullptr ? std::get_if<StartRequest>(request) : nullptr;
    if (start == nullptr) _exit(0);
    ::close(channel.release());
    become_test_process(*start, received.packet.fds, spawner, signal_mask);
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
      if (ready_ && ready_->pid == pid) ready_.reset();  // gone before it had work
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
  pid_t runner_;
  bool may_fork_;
  std::optional<ProgramFile> program_;          // how to start test processes from the file, once needed
  std::unordered_map<pid_t, OwnedFd> running_;  // children not yet reaped, with their end pipes
  // A child forked ahead, waiting for its work on `channel`.
  struct Ready {
    pid_t pid;
    OwnedFd channel;
  };
  std::optional<Ready> ready_;
  bool forks_ahead_ = true;
  bool started_test_ = false;                 // the request just answered started a test process
  struct sigaction runner_ended_default_ {};  // as the signal was handled before, for children
};

}  // namespace

void serve_as_spawner(OwnedFd socket, std::span<const TestDescriptor> registry, pid_t runner, bool may_fork) {
  Spawner spawner(std::move(socket), registry, runner, may_fork);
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
