#include "testrun/isolation/process_spawner.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "testrun/isolation/descriptor_passing.h"
#include "testrun/isolation/spawner_process.h"

namespace testrun {

std::shared_ptr<ProcessSpawner> ProcessSpawner::start(std::span<const TestDescriptor> registry) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  OwnedFd ours(ends[0]);
  OwnedFd theirs(ends[1]);
  std::fflush(nullptr);
  const pid_t runner = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    ours.reset();
    serve_as_spawner(std::move(theirs), registry, runner);
  }
  return std::shared_ptr<ProcessSpawner>(new ProcessSpawner(std::move(ours), pid, registry));
}

ProcessSpawner::ProcessSpawner(OwnedFd socket, pid_t pid, std::span<const TestDescriptor> registry)
    : socket_(std::move(socket)), pid_(pid) {
  index_.reserve(registry.size());
  for (std::size_t i = 0; i < registry.size(); ++i) index_.emplace(registry[i].name, i);
}

ProcessSpawner::~ProcessSpawner() {
  socket_.reset();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<std::uint64_t> ProcessSpawner::index_of(std::string_view name) const {
  const auto found = index_.find(name);
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

SpawnReply ProcessSpawner::start_test(const StartRequest& request, int output_fd, int result_fd, int end_fd) {
  std::vector<int> fds;
  if (request.output_captured) fds.push_back(output_fd);
  fds.push_back(result_fd);
  fds.push_back(end_fd);
  return exchange(request, fds);
}

int ProcessSpawner::signal(pid_t pid, int signal_number) {
  return exchange(SignalRequest{pid, signal_number}, {}).error_number;
}

SpawnReply ProcessSpawner::exchange(const SpawnRequest& request, std::span<const int> fds) {
  std::lock_guard lock(mutex_);
  if (broken_) return SpawnReply{0, EPIPE};
  const auto bytes = encode_spawn_request(request);
  if (const int error = send_packet(socket_.get(), bytes, fds); error != 0) {
    broken_ = true;
    return SpawnReply{0, error};
  }
  std::array<unsigned char, spawn_reply_size + 1> buffer{};
  ReceiveResult received = receive_packet(socket_.get(), buffer, 0);
  if (received.error != 0 || received.packet.truncated) {
    broken_ = true;
    return SpawnReply{0, received.error != 0 ? received.error : EPROTO};
  }
  auto reply = decode_spawn_reply(std::span(buffer).first(received.packet.size));
  if (auto* answered = std::get_if<SpawnReply>(&reply)) return *answered;
  // The end of the stream (the spawner ended) or a reply that cannot be meant.
  broken_ = true;
  return SpawnReply{0, EPIPE};
}

}  // namespace testrun
