#pragma once
// IWYU pragma: private
// ProgramProcess: another program started as a test process: its own process
// group, standard input from /dev/null, standard output and error into one pipe of
// ours, and no other descriptor of ours (every one the runner opens is
// close-on-exec). Stopping it stops its group: TERM, a grace, then KILL.
// The process is killed if the thread that started it ends first (so keep it in
// that thread), and its group is recorded while it runs, so that a signal that
// ends this process kills it too (program_process_signals.h).

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "testrun/core/owned_fd.h"

namespace testrun {

class ProgramProcess {
 public:
  // Starts `arguments` with this process's environment less the variables whose
  // names begin with a prefix of `removed_prefixes`, plus `added` ("NAME=value").
  // An error value is the reason it could not start (e.g. "No such file or directory").
  static std::variant<ProgramProcess, std::string> start(const std::vector<std::string>& arguments,
                                                         const std::vector<std::string>& removed_prefixes,
                                                         const std::vector<std::string>& added);

  ProgramProcess(ProgramProcess&& other) noexcept;
  ProgramProcess& operator=(ProgramProcess&&) = delete;
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;
  // Kills and reaps the process and its group if it is still there.
  ~ProgramProcess();

  pid_t pid() const { return pid_; }
  int output_fd() const { return output_.get(); }  // non-blocking
  int pid_fd() const { return pid_fd_.get(); }     // -1 where the system has none

  // Reaps the process if it has ended, after ending what it left in its group: its
  // wait status, or nothing yet.
  std::optional<int> try_reap();
  // Stops the group (TERM, up to `grace`, KILL) and reaps the process.
  int stop(std::chrono::milliseconds grace);

 private:
  ProgramProcess(pid_t pid, OwnedFd output, OwnedFd pid_fd);

  void kill_group() const;  // while the process is not yet reaped
  int reap();               // its wait status; its group is no longer recorded

  pid_t pid_ = -1;
  OwnedFd output_;
  OwnedFd pid_fd_;
  std::optional<int> status_;
};

// Reads what a descriptor holds now, up to `limit` bytes; false once it reached its
// end or failed.
bool read_available(int fd, std::string& into, std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace testrun
