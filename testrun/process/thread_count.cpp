#include "testrun/process/thread_count.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "testrun/core/owned_fd.h"

namespace testrun {
namespace {

// The field of /proc/<pid>/stat that holds the thread count, counted from the
// process state, the first field after the parenthesised program name.
constexpr int thread_count_field = 17;

}  // namespace

std::optional<std::size_t> thread_count_of_this_process() {
  const OwnedFd file(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  char buffer[1024];
  std::size_t size = 0;
  while (size < sizeof buffer) {
    const ssize_t n = ::read(file.get(), buffer + size, sizeof buffer - size);
    if (n > 0) {
      size += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  std::string_view text(buffer, size);
  // The program name may hold spaces and parentheses: the fields start after the last ')'.
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string_view::npos) return std::nullopt;
  text.remove_prefix(name_end + 1);
  for (int field = 0; field < thread_count_field; ++field) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) return std::nullopt;
    text.remove_prefix(end);
  }
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  std::size_t count = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || stop == text.data() || count == 0) return std::nullopt;
  return count;
}

bool has_single_thread() { return thread_count_of_this_process().value_or(1) == 1; }

}  // namespace testrun
