/*
 * Reads the processors the calling thread may use, then pins threads to single processors and
 * later gives them the whole saved mask back. The mask and the list are filled together, so an
 * empty list means the mask could not be read, and lane pinning and both releases then do nothing.
 */
#include "testrun/core/cpu_placement.h"

#ifdef __linux__
#include <pthread.h>
#endif

namespace testrun {

#ifdef __linux__

CpuPlacement CpuPlacement::of_this_process() {
  CpuPlacement placement;
  CPU_ZERO(&placement.allowed_);
  if (::sched_getaffinity(0, sizeof placement.allowed_, &placement.allowed_) != 0) return placement;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &placement.allowed_)) placement.cpus_.push_back(cpu);
  }
  return placement;
}

bool CpuPlacement::keep_on_lane_processor(std::size_t lane) const {
  if (cpus_.empty()) return false;
  cpu_set_t one;
  CPU_ZERO(&one);
  // Lanes past the end of the list wrap round: with processors 2 and 5, lane 3 gives 3 % 2 = 1, so
  // processor 5. The empty check above prevents a modulo by zero.
  CPU_SET(cpus_[lane % cpus_.size()], &one);
  return ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0;
}

bool CpuPlacement::keep_on_current_processor() const { return keep_on_processor(::sched_getcpu()); }

bool CpuPlacement::keep_on_processor(int cpu) const {
  // Also turns away the -1 that sched_getcpu returns on failure.
  if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0;
}

void CpuPlacement::release_current_thread() const {
  if (cpus_.empty()) return;
  static_cast<void>(::pthread_setaffinity_np(::pthread_self(), sizeof allowed_, &allowed_));
}

void CpuPlacement::release_process(int pid) const {
  if (cpus_.empty()) return;
  static_cast<void>(::sched_setaffinity(pid, sizeof allowed_, &allowed_));
}

#else

CpuPlacement CpuPlacement::of_this_process() { return {}; }
bool CpuPlacement::keep_on_lane_processor(std::size_t) const { return false; }
bool CpuPlacement::keep_on_current_processor() const { return false; }
bool CpuPlacement::keep_on_processor(int) const { return false; }
void CpuPlacement::release_current_thread() const {}
void CpuPlacement::release_process(int) const {}

#endif

}  // namespace testrun
