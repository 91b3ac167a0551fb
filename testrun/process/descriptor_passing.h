#pragma once
// IWYU pragma: private
// Sending and receiving one packet with descriptors beside it (SCM_RIGHTS) over a
// local socket.

#include <cstddef>
#include <span>
#include <vector>

#include "testrun/core/owned_fd.h"

namespace testrun {

// Sends `bytes` as one packet with copies of `fds`; answers 0 or the errno.
int send_packet(int socket, std::span<const unsigned char> bytes, std::span<const int> fds);

struct ReceivedPacket {
  std::size_t size = 0;      // bytes received (a longer packet is cut to the buffer)
  bool truncated = false;    // the packet, or its descriptors, did not fit
  std::vector<OwnedFd> fds;  // the descriptors that came with it, close-on-exec
};

struct ReceiveResult {
  ReceivedPacket packet;
  int error = 0;  // the errno when nothing could be received
};

// Receives one packet into `buffer`, keeping at most `most_fds` of its descriptors
// (any more are closed and the packet counts as truncated). At the end of the
// stream the packet is empty.
ReceiveResult receive_packet(int socket, std::span<unsigned char> buffer, std::size_t most_fds);

}  // namespace testrun
