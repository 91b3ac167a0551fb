#pragma once
// IWYU pragma: private
// The page that a worker process shares with the runner: the sequence number of the
// last run whose test the worker has started. The worker marks a run just before it
// starts the test's thread, without a system call, so that when the worker dies the
// runner can tell a test that was running (which it blames) from one that was sent
// but never started (which it sends to the next worker). The page lives in a memory
// file that the runner creates, sizes and seals, so that nothing in the worker can
// shrink it under the runner.

#include <cstdint>
#include <optional>
#include <utility>

#include "testrun/core/owned_fd.h"

namespace testrun {

class WorkerStatePage {
 public:
  // The runner's side: a new page and the descriptor to hand to the worker; nothing
  // where the system has no memory files.
  static std::optional<std::pair<WorkerStatePage, OwnedFd>> create();
  // The worker's side: the page behind `fd`, or nothing when it is not one.
  static std::optional<WorkerStatePage> map(int fd);

  WorkerStatePage(WorkerStatePage&& other) noexcept : word_(std::exchange(other.word_, nullptr)) {}
  WorkerStatePage& operator=(WorkerStatePage&& other) noexcept;
  WorkerStatePage(const WorkerStatePage&) = delete;
  WorkerStatePage& operator=(const WorkerStatePage&) = delete;
  ~WorkerStatePage();

  // The worker starts the run numbered `sequence`.
  void mark_started(std::uint64_t sequence);
  // The sequence number of the last run started, 0 before the first.
  std::uint64_t started() const;

 private:
  explicit WorkerStatePage(std::uint64_t* word) : word_(word) {}

  std::uint64_t* word_;  // the start of the mapped page
};

}  // namespace testrun
