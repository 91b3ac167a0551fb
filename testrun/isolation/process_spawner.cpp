#include "testrun/isolation/process_spawner.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include "testrun/child/spawner_process.h"
#include "testrun/process/descriptor_passing.h"
#include "testrun/process/pid_fd.h"

namespace testrun {
namespace {

using Clock = std::chrono::steady_clock;

// While a request waits for its answer, the spawner's state is looked at this often.
constexpr int answer_slice_ms = 50;
// How long a spawner whose socket has closed may take to end before it is stopped.
constexpr int end_limit_ms = 2000;

struct SocketPair {
  OwnedFd ours;
  OwnedFd theirs;
};

std::optional<SocketPair> make_socket_pair() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
  return SocketPair{OwnedFd(ends[0]), OwnedFd(ends[1])};
}

}  // namespace

std::shared_ptr<ProcessSpawner> ProcessSpawner::start(std::span<const TestDescriptor> registry) {
  std::optional<SocketPair> sockets = make_socket_pair();
  if (!sockets) return nullptr;
  std::fflush(nullptr);
  const pid_t runner = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    sockets->ours.reset();
    serve_as_spawner(std::move(sockets->theirs), registry, runner, true);
  }
  return std::shared_ptr<ProcessSpawner>(
      new ProcessSpawner(std::move(sockets->ours), pid, std::make_shared<const TestIndex>(registry)));
}

std::shared_ptr<ProcessSpawner> ProcessSpawner::start_from(const ProgramFile& program,
                                                           std::span<const TestDescriptor> registry) {
  std::optional<SocketPair> sockets = make_socket_pair();
  if (!sockets) return nullptr;
  const SpawnedProcess spawned = spawn_spawner_process(program, sockets->theirs.get());
  if (spawned.error_number != 0) return nullptr;
  return std::shared_ptr<ProcessSpawner>(
      new ProcessSpawner(std::move(sockets->ours), spawned.pid, std::make_shared<const TestIndex>(registry)));
}

std::shared_ptr<ProcessSpawner> ProcessSpawner::start_sibling() {
  std::optional<SocketPair> sockets = make_socket_pair();
  if (!sockets) return nullptr;
  const int theirs[] = {sockets->theirs.get()};
  const SpawnReply reply = exchange(SiblingRequest{}, theirs, nullptr);
  if (reply.error_number != 0 || reply.pid <= 0) return nullptr;
  // This process is its parent: the descriptor refers to it until it is reaped here.
  return std::shared_ptr<ProcessSpawner>(new ProcessSpawner(std::move(sockets->ours), reply.pid, index_));
}

ProcessSpawner::ProcessSpawner(OwnedFd socket, pid_t pid, std::shared_ptr<const TestIndex> index)
    : socket_(std::move(socket)), pid_(pid), pid_fd_(open_pid_fd(pid)), index_(std::move(index)) {}

ProcessSpawner::~ProcessSpawner() {
  socket_.reset();
  std::lock_guard lock(state_mutex_);
  if (reaped_) return;
  // A spawner ends as soon as its socket closes; one that does not end within a
  // short while (a stopped one, say) is stopped. Nothing here reaps it before the
  // signal: its process id cannot belong to another process by then.
  if (pid_fd_) {
    pollfd ended{pid_fd_.get(), POLLIN, 0};
    if (!ended_or_stopped_locked()) {
      while (::poll(&ended, 1, end_limit_ms) < 0 && errno == EINTR) {
      }
    }
  } else {
    for (int waited = 0; waited < end_limit_ms && !ended_or_stopped_locked(); waited += 10) ::usleep(10'000);
  }
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

SpawnedTest ProcessSpawner::start_test(const StartRequest& request, TestStreams streams, int result_fd,
                                       int end_fd) {
  std::vector<int> fds;
  fds.push_back(streams.output);
  if (!request.output_captured) fds.push_back(streams.error);
  fds.push_back(result_fd);
  fds.push_back(end_fd);
  SpawnedTest started;
  const SpawnReply reply = exchange(request, fds, &started.pid_fd);
  started.pid = reply.pid;
  started.error_number = reply.error_number;
  if (reply.error_number != 0) started.pid_fd.reset();
  return started;
}

int ProcessSpawner::signal(pid_t pid, int signal_number) {
  return exchange(SignalRequest{pid, signal_number}, {}, nullptr).error_number;
}

bool ProcessSpawner::failed() {
  std::lock_guard lock(state_mutex_);
  if (!failed_ && ended_or_stopped_locked()) failed_ = true;
  return failed_;
}

void ProcessSpawner::stop() {
  std::lock_guard lock(state_mutex_);
  failed_ = true;
  if (ended_or_stopped_locked() && reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

bool ProcessSpawner::ended_or_stopped_locked() {
  if (reaped_) return true;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0) {
    // No such child (reaped by the system, where the program ignores SIGCHLD): it
    // is gone, and its process id is no longer its own.
    if (errno == ECHILD) reaped_ = true;
    return errno != EINTR;
  }
  return info.si_pid == pid_;
}

SpawnReply ProcessSpawner::exchange(const SpawnRequest& request, std::span<const int> fds,
                                    OwnedFd* received) {
  std::lock_guard lock(mutex_);
  auto give_up = [&](int error_number) {
    std::lock_guard state(state_mutex_);
    failed_ = true;
    return SpawnReply{0, error_number};
  };
  if (failed()) return SpawnReply{0, EPIPE};
  const auto bytes = encode_spawn_request(request);
  if (const int error = send_packet(socket_.get(), bytes, fds); error != 0) return give_up(error);

  // Wait for the answer, a slice at a time, while the spawner can still give it.
  const auto deadline = Clock::now() + answer_limit;
  for (;;) {
    pollfd answer{socket_.get(), POLLIN, 0};
    const int ready = ::poll(&answer, 1, answer_slice_ms);
    if (ready > 0) break;
    if (ready < 0 && errno != EINTR) return give_up(errno);
    if (failed()) return SpawnReply{0, EPIPE};
    if (Clock::now() >= deadline) return give_up(ETIMEDOUT);
  }
  std::array<unsigned char, spawn_reply_size + 1> buffer{};
  ReceiveResult answered = receive_packet(socket_.get(), buffer, received != nullptr ? 1 : 0);
  if (answered.error != 0 || answered.packet.truncated) {
    return give_up(answered.error != 0 ? answered.error : EPROTO);
  }
  auto reply = decode_spawn_reply(std::span(buffer).first(answered.packet.size));
  if (auto* decoded = std::get_if<SpawnReply>(&reply)) {
    if (received != nullptr && !answered.packet.fds.empty())
      *received = std::move(answered.packet.fds.front());
    return *decoded;
  }
  // The end of the stream (the spawner ended) or a reply that cannot be meant.
  return give_up(EPIPE);
}

}  // namespace testrun
