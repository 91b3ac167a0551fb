#pragma once
// IWYU pragma: private
// StartedProcess: one process started to run a test, a child of the runner or of a
// spawner. It leads a process group of its own (see process_group.h); signals reach
// it through its process descriptor where the system has them, and its group beside
// it, never through the spawner when they need not.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>

#include "testrun/core/owned_fd.h"

namespace testrun {

class ProcessSpawner;

class StartedProcess {
 public:
  // A child of this process; `pid_fd` may be empty.
  StartedProcess(pid_t pid, OwnedFd pid_fd);
  // A child of `spawner`, which writes its wait status into the pipe whose read end
  // is `status` once it has reaped it; `pid_fd` may be empty.
  StartedProcess(pid_t pid, OwnedFd pid_fd, std::shared_ptr<ProcessSpawner> spawner, OwnedFd status);

  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  pid_t pid() const { return pid_; }

  // A descriptor that poll() finds readable once the process has ended: for a
  // spawner's child, once the spawner has reported its end or has ended (the status
  // pipe: one wake-up, when the status is there), else its process descriptor; -1
  // when there is none.
  int end_descriptor() const;
  // The spawner of a spawner's child, whose end only the spawner reports: whoever
  // waits checks from time to time that it has not failed (stopping it then ends
  // the status pipe).
  ProcessSpawner* spawner_to_watch() const;

  // Sends `signal_number` to the process and to every process of its group, unless
  // it has been reaped.
  void signal(int signal_number);
  // Sends `signal_number` to what is left of the process's group.
  void signal_group(int signal_number);

  // Once end_descriptor() has reported the end: reaps the process and answers its
  // wait status; nothing when its spawner failed before handing the status over
  // (the spawner is then stopped). Waits on a spawner only while it answers.
  std::optional<int> wait_status();

 private:
  std::optional<int> status_from_spawner();

  std::mutex mutex_;
  pid_t pid_;
  OwnedFd pid_fd_;
  std::shared_ptr<ProcessSpawner> spawner_;
  OwnedFd status_;
  bool reaped_ = false;
};

}  // namespace testrun
