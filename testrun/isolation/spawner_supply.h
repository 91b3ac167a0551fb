#pragma once
// IWYU pragma: private
// The spawners of one run: the shared spawner that starts test processes, replaced
// by a fresh one from the program file once it has failed (see process_spawner.h);
// a spawner for each lane, so that the lanes start their processes at once rather
// than one after another; and spawners of their own for tests that must run apart
// from the others.
//
// A lane's spawner is a sibling of the first spawner, copied from it or from
// another lane's, whichever is free first: the copies double from round to round,
// so that fifteen lanes wait for four starts, not fifteen.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "testrun/child/program_file.h"
#include "testrun/core/descriptor.h"
#include "testrun/isolation/process_spawner.h"

namespace testrun {

class SpawnerSupply {
 public:
  // `first` (which may be null) serves until it fails; `registry` is the table as
  // given and `program` the way to start this program again.
  SpawnerSupply(std::shared_ptr<ProcessSpawner> first, std::span<const TestDescriptor> registry,
                ProgramFile program);

  // The shared spawner: the one serving, or a new one in place of one that has
  // failed (which is stopped). Null when none can be started. A spawner's life is
  // tied to the thread that starts it: call this from a thread that lasts the run.
  std::shared_ptr<ProcessSpawner> shared();

  // A spawner for one lane alone: the first spawner for the first lane that asks,
  // then siblings of it (see above), which the lane ends by letting them go; null
  // when none can be started that way (the first has failed, or the system
  // cannot), and the lane uses the shared one.
  std::shared_ptr<ProcessSpawner> start_for_lane();

  // A new spawner for the caller alone, which it ends by letting it go; null when
  // none can be started. It lives no longer than the calling thread.
  std::shared_ptr<ProcessSpawner> start_own() const;

  // Stops `spawner` when it has failed, so that its test processes end and what
  // waits on it learns so; answers whether it had failed.
  static bool stop_if_failed(ProcessSpawner& spawner);

  const ProgramFile& program() const { return program_; }

 private:
  // A spawner that lanes' spawners are copied from, and whether a copy is under way.
  struct Source {
    std::weak_ptr<ProcessSpawner> spawner;
    bool copying = false;
  };

  std::mutex mutex_;
  std::shared_ptr<ProcessSpawner> current_;
  bool replacing_failed_ = false;  // a replacement could not be started: none is tried again
  std::span<const TestDescriptor> registry_;
  ProgramFile program_;

  std::mutex sources_mutex_;
  std::condition_variable source_freed_;
  std::vector<Source> sources_;   // the first spawner, then the lanes' spawners
  bool first_taken_ = false;      // the first spawner serves a lane already
  bool siblings_failed_ = false;  // the system cannot start them: none is tried again
};

}  // namespace testrun
