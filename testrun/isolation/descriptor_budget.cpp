#include "testrun/isolation/descriptor_budget.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>

namespace testrun {
namespace {

// Limits at least this far above what `wanted` test processes need are not looked
// into further: no program holds that many descriptors before its run.
constexpr std::size_t roomy_margin = 4096;

std::size_t open_descriptors_below(std::size_t limit) {
  std::size_t open = 0;
  for (std::size_t fd = 0; fd < limit; ++fd) {
    if (::fcntl(static_cast<int>(fd), F_GETFD) >= 0) ++open;
  }
  return open;
}

}  // namespace

std::size_t test_processes_within_descriptor_limit(std::size_t wanted) {
  rlimit limit{};
  if (wanted <= 1 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return wanted;
  const auto soft = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t needed = wanted * descriptors_per_test_process + descriptors_kept_spare;
  if (soft >= needed + roomy_margin) return wanted;
  const std::size_t open = open_descriptors_below(soft);
  const std::size_t free = soft > open + descriptors_kept_spare ? soft - open - descriptors_kept_spare : 0;
  return std::clamp<std::size_t>(free / descriptors_per_test_process, 1, wanted);
}

}  // namespace testrun
