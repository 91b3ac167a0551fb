#include "testrun/child/worker_exit.h"

#include <unistd.h>

#include <cstdlib>

namespace testrun {
namespace {

// The worker's own process id: processes forked from it keep their usual exit.
// Set once, before the worker runs any test.
pid_t worker_process = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

#if defined(__GLIBC__)
// glibc's on_exit hands the handler the status given to exit().
void on_exit_called(int status, void* /*unused*/) {
  if (::getpid() == worker_process) _exit(status);
}

void install() { static_cast<void>(on_exit(on_exit_called, nullptr)); }
#else
// Elsewhere the status is not known here: the exit goes on as usual.
void install() {}
#endif

}  // namespace

void end_worker_at_exit() {
  if (worker_process != 0) return;
  worker_process = ::getpid();
  install();
}

}  // namespace testrun
