#pragma once
// IWYU pragma: private
// The runner's side of a spawner: it starts the helper process that starts test
// processes (see spawner_process.h) and asks it, over a local socket, to start a
// test or to signal one of its children. Requests from several threads are served
// one at a time.
//
// The runner never waits on a spawner without a limit: a spawner that has ended,
// has been stopped, or does not answer a request within answer_limit has failed.
// Every later request to it fails at once, and stop() ends it (its test processes
// end with it).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "testrun/child/program_file.h"
#include "testrun/core/descriptor.h"
#include "testrun/core/owned_fd.h"
#include "testrun/isolation/test_index.h"
#include "testrun/process/spawner_messages.h"

namespace testrun {

// A test process started by a spawner, or why none was.
struct SpawnedTest {
  pid_t pid = 0;
  OwnedFd pid_fd;        // a process descriptor for it, where the system has them
  int error_number = 0;  // when none was started
};

class ProcessSpawner {
 public:
  // How long a spawner may take to answer one request.
  static constexpr std::chrono::seconds answer_limit{10};

  // Forks the spawner for the tests of `registry`, the table as given; nothing when
  // it cannot be started. Call while this process has a single thread: the spawner
  // is a copy of it as it is now (C stdio is flushed first), and forks its test
  // processes from that copy.
  static std::shared_ptr<ProcessSpawner> start(std::span<const TestDescriptor> registry);
  // Starts the spawner afresh from `program`, whose table as given is `registry`;
  // nothing when it cannot be started. It may be started at any time.
  static std::shared_ptr<ProcessSpawner> start_from(const ProgramFile& program,
                                                    std::span<const TestDescriptor> registry);

  ProcessSpawner(const ProcessSpawner&) = delete;
  ProcessSpawner& operator=(const ProcessSpawner&) = delete;
  // Closes the socket, which ends the spawner, and reaps it; one that does not end
  // within a short while is stopped.
  ~ProcessSpawner();

  pid_t pid() const { return pid_; }

  // The position of the test named `name` in the table as given.
  std::optional<std::uint64_t> index_of(std::string_view name) const { return index_->index_of(name); }

  // Starts another spawner beside this one: a copy of it (so that its forks copy no
  // more than this one's) whose parent is this process, so that it is watched,
  // stopped and ended as this one is. Nothing where the system cannot, or this
  // spawner has failed.
  std::shared_ptr<ProcessSpawner> start_sibling();

  // Starts a test process with these descriptors, which the spawner passes on:
  // `streams` (`output` alone when it is captured, see StartRequest), `result_fd`
  // and `end_fd`, where its wait status arrives once the spawner has reaped it.
  SpawnedTest start_test(const StartRequest& request, TestStreams streams, int result_fd, int end_fd);

  // Sends `signal_number` to a child the spawner has not reaped yet; answers 0 or the errno.
  int signal(pid_t pid, int signal_number);

  // Whether the spawner has failed: it has ended, it is stopped, or it did not answer in time.
  bool failed();

  // Ends the spawner at once (SIGKILL) unless it has ended already, and reaps it.
  void stop();

 private:
  ProcessSpawner(OwnedFd socket, pid_t pid, std::shared_ptr<const TestIndex> index);
  SpawnReply exchange(const SpawnRequest& request, std::span<const int> fds, OwnedFd* received);
  // Whether the process has ended or is stopped, without reaping it. Needs state_mutex_.
  bool ended_or_stopped_locked();

  std::mutex mutex_;        // one request at a time
  std::mutex state_mutex_;  // the process's state, also while a request waits
  OwnedFd socket_;
  pid_t pid_;
  OwnedFd pid_fd_;  // the spawner's own, where the system has them
  bool failed_ = false;
  bool reaped_ = false;
  std::shared_ptr<const TestIndex> index_;  // shared with its siblings
};

}  // namespace testrun
