#include "testrun/core/stdio_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#if __has_include(<stdio_ext.h>)
#include <stdio_ext.h>
#endif

namespace testrun {
namespace {

// Whether the process runs this thread alone, as far as the system tells (on Linux,
// the thread count in /proc/self/stat); false when it cannot tell.
bool only_thread_of_process() {
#ifdef __linux__
  const int fd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  const ssize_t size = ::read(fd, text, sizeof text);
  ::close(fd);
  if (size <= 0) return false;
  // The command name, in parentheses, may hold anything: fields are counted from
  // the last ')', after which the state is field 3 and the thread count field 20.
  const std::string_view stat(text, static_cast<std::size_t>(size));
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return false;
  std::string_view rest = stat.substr(name_end + 1);
  for (int field = 3; field < 20; ++field) {
    const std::size_t blank = rest.find(' ', 1);
    if (blank == std::string_view::npos) return false;
    rest.remove_prefix(blank);
  }
  return rest.substr(0, 3) == " 1 ";
#else
  return false;
#endif
}

// Flushes `stream` if its lock is free; true when it was. A stream whose lock is
// taken stops taking it for good, so that whatever flushes it on the way out (a
// thread sanitizer's _exit does) does not wait either: the process is ending.
bool flush_if_free(std::FILE* stream) {
  if (::ftrylockfile(stream) != 0) {
#if __has_include(<stdio_ext.h>)
    __fsetlocking(stream, FSETLOCKING_BYCALLER);
#endif
    return false;
  }
  std::fflush(stream);
  ::funlockfile(stream);
  return true;
}

}  // namespace

void flush_c_stdio_without_waiting() {
  const bool out_free = flush_if_free(stdout);
  const bool err_free = flush_if_free(stderr);
  if (!out_free || !err_free || !only_thread_of_process()) return;
  // No other thread can take a lock from here on. One that a thread kept when it
  // ended stays taken: standard input's is checked too, a test's own streams are not.
  if (::ftrylockfile(stdin) != 0) return;
  ::funlockfile(stdin);
  std::fflush(nullptr);
}

}  // namespace testrun
