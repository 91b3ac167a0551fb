#pragma once
// IWYU pragma: private
// Keeping a thread on one processor, and letting it go again.
//
// The run loop keeps each of its lanes on one processor: the test threads a lane
// starts are created there, run there and are reaped there, so a short test wakes
// no other processor (on a virtual machine such a wake-up costs more than the rest
// of a short test). A test's thread is let go to every processor the process may
// use before the test runs, so threads the test starts spread as they would anyway.

#include <cstddef>
#include <vector>
#ifdef __linux__
#include <sched.h>
#endif

namespace testrun {

class CpuPlacement {
 public:
  // The processors this process may use now.
  static CpuPlacement of_this_process();

  // Whether lanes are worth keeping on processors of their own: there are two or more.
  bool spreads() const { return cpus_.size() > 1; }

  // Keeps the calling thread on the processor of lane `lane` (lanes take the
  // processors in turn); false where that cannot be done.
  bool keep_on_lane_processor(std::size_t lane) const;

  // Keeps the calling thread on the processor it runs on now; false where that
  // cannot be done.
  bool keep_on_current_processor() const;

  // Keeps the calling thread on processor `cpu`; false where that cannot be done.
  bool keep_on_processor(int cpu) const;

  // Lets the calling thread run on every processor the process could use when
  // this placement was taken.
  void release_current_thread() const;

  // Lets the main thread of process `pid` (a worker started by a thread kept on one
  // processor, which it inherits) run on those processors too.
  void release_process(int pid) const;

 private:
  std::vector<int> cpus_;
#ifdef __linux__
  cpu_set_t allowed_{};
#endif
};

}  // namespace testrun
