#include "testrun/isolation/worker_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace testrun {

void KeptOutput::add(std::string_view bytes) {
  const std::size_t room = limit_ - std::min(limit_, kept_.size());
  const std::size_t taken = std::min(room, bytes.size());
  kept_.append(bytes.substr(0, taken));
  dropped_ += bytes.size() - taken;
}

std::string KeptOutput::take() {
  std::string output = std::move(kept_);
  kept_.clear();
  if (dropped_ > 0) {
    if (!output.empty() && output.back() != '\n') output += '\n';
    output += "note: " + std::to_string(dropped_) + " more bytes of output were not kept\n";
    dropped_ = 0;
  }
  return output;
}

bool read_available(int fd, KeptOutput& into) {
  constexpr int most_chunks = 64;
  char chunk[16384];
  for (int chunks = 0; chunks < most_chunks;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.add(std::string_view(chunk, static_cast<std::size_t>(n)));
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
