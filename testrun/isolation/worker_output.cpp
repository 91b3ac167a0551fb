#include "testrun/isolation/worker_output.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace testrun {

bool read_available(int fd, BoundedOutput& into) {
  constexpr int most_chunks = 64;
  char chunk[16384];
  for (int chunks = 0; chunks < most_chunks;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(std::string_view(chunk, static_cast<std::size_t>(n)));
      // A read that does not fill the buffer took all there was.
      if (static_cast<std::size_t>(n) < sizeof chunk) return true;
      ++chunks;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

}  // namespace testrun
