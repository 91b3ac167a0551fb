#pragma once
// The runner's side of the spawner: it starts the helper process that forks test
// processes (see spawner_process.h) and asks it, over a local socket, to start a
// test or to signal one of its children. Requests from several threads are served
// one at a time. Once the spawner fails to answer, every later request fails at
// once, and the runner starts its test processes the other way.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "testrun/core/descriptor.h"
#include "testrun/isolation/owned_fd.h"
#include "testrun/isolation/spawner_messages.h"

namespace testrun {

class ProcessSpawner {
 public:
  // Forks the spawner for the tests of `registry`, the table as given; nothing when
  // it cannot be started. Call while this process has a single thread: the spawner
  // is a copy of it as it is now (C stdio is flushed first).
  static std::shared_ptr<ProcessSpawner> start(std::span<const TestDescriptor> registry);

  ProcessSpawner(const ProcessSpawner&) = delete;
  ProcessSpawner& operator=(const ProcessSpawner&) = delete;
  // Closes the socket, which ends the spawner, and reaps it.
  ~ProcessSpawner();

  pid_t pid() const { return pid_; }

  // The position of the test named `name` in the table as given.
  std::optional<std::uint64_t> index_of(std::string_view name) const;

  // Starts a test process with these pipe ends (`output_fd` -1 when output is not
  // captured); its wait status arrives on `end_fd`'s pipe. Answers its process id,
  // or the errno.
  SpawnReply start_test(const StartRequest& request, int output_fd, int result_fd, int end_fd);

  // Sends `signal_number` to a child the spawner has not reaped yet; answers 0 or the errno.
  int signal(pid_t pid, int signal_number);

 private:
  ProcessSpawner(OwnedFd socket, pid_t pid, std::span<const TestDescriptor> registry);
  SpawnReply exchange(const SpawnRequest& request, std::span<const int> fds);

  std::mutex mutex_;
  OwnedFd socket_;
  pid_t pid_;
  bool broken_ = false;
  std::unordered_map<std::string_view, std::uint64_t> index_;
};

}  // namespace testrun
