#include "testrun/run/pass_mark.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "testrun/core/console_lock.h"
#include "testrun/core/environment.h"
#include "testrun/options/pass_mark_setting.h"

namespace testrun {
namespace {

// Plain storage: static objects with destructors are gone when the mark is written.
char pending_mark[pass_mark_limit + 1];
std::size_t pending_size = 0;  // 0: no mark to write

#if defined(__GLIBC__)
bool exit_status_known = false;
int exit_status = 0;

// Registered after every static object of the program, so it runs before their
// destructors and the exit handlers registered before it.
void record_exit_status(int status, void*) {
  exit_status_known = true;
  exit_status = status;
}

bool ending_with_status_0() { return exit_status_known && exit_status == 0; }
#else
bool ending_with_status_0() { return true; }
#endif

}  // namespace
}  // namespace testrun

// The end-of-process check of a leak checker, in a program built with one
// (LeakSanitizer's public interface); null otherwise.
extern "C" void __lsan_do_leak_check() __attribute__((weak));  // NOLINT(bugprone-reserved-identifier)

namespace testrun {
namespace {

// Runs from the program's finalisers, which the C library calls after every exit
// handler; a process that ends through _exit or a signal never gets here.
[[gnu::destructor]] void write_pending_mark() {
  if (pending_size == 0 || !ending_with_status_0()) return;
  // LeakSanitizer checks from an exit handler registered before the program
  // started, which runs after the finalisers: too late to keep the mark back. Its
  // check runs here instead (once: it then skips its own), and ends the process
  // with its status when it finds leaks.
  if (__lsan_do_leak_check != nullptr) __lsan_do_leak_check();
  pending_mark[pending_size] = '\n';
  // One short write, without the console lock: a thread left running may hold it.
  write_all_while_console_held(STDOUT_FILENO, std::string_view(pending_mark, pending_size + 1));
  pending_size = 0;
}

}  // namespace

std::variant<std::optional<std::string>, FatalSettingError> take_pass_mark_setting() {
  auto mark = read_pass_mark_setting(process_environment());
  // Before any test runs; a thread started before main that reads the environment
  // at this moment is the program's own race.
  ::unsetenv(env_names::pass_mark);  // NOLINT(concurrency-mt-unsafe)
  return mark;
}

void write_pass_mark_at_exit(std::string_view mark) {
  pending_size = std::min(mark.size(), pass_mark_limit);
  std::copy_n(mark.data(), pending_size, pending_mark);
#if defined(__GLIBC__)
  if (on_exit(record_exit_status, nullptr) != 0) pending_size = 0;
#endif
}

void cancel_pass_mark_in_forked_child() { pending_size = 0; }

}  // namespace testrun
