/*
 * Moves one message and its attached descriptors across a socket with sendmsg and recvmsg,
 * retrying when a signal interrupts the call. Both directions share one control buffer size, so
 * the sender refuses more descriptors than the receiver has room for. Received descriptors are
 * owned from the moment they are read out.
 */
#include "testrun/process/descriptor_passing.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace testrun {
namespace {

// Room for the most descriptors a packet may carry, with the alignment cmsg needs.
constexpr std::size_t most_fds_received = 8;
// The cmsghdr member is there for its alignment: a plain char array could start at an address
// unfit for the header written into it.
union ControlBuffer {
  char bytes[CMSG_SPACE(sizeof(int) * most_fds_received)];
  cmsghdr align;
};

}  // namespace

int send_packet(int socket, std::span<const unsigned char> bytes, std::span<const int> fds) {
  if (fds.size() > most_fds_received) return EINVAL;
  iovec data{const_cast<unsigned char*>(bytes.data()),
             bytes.size()};  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  ControlBuffer control{};
  if (!fds.empty()) {
    message.msg_control = control.bytes;
    // CMSG_SPACE counts the padding after the data, while cmsg_len below must not, as the receiver
    // derives the number of descriptors from it.
    message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
  }
  for (;;) {
    // With MSG_NOSIGNAL a closed peer gives EPIPE as an answer instead of a SIGPIPE that could end
    // the process.
    const ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<std::size_t>(sent) == bytes.size() ? 0 : EMSGSIZE;
    if (errno != EINTR) return errno;
  }
}

ReceiveResult receive_packet(int socket, std::span<unsigned char> buffer, std::size_t most_fds) {
  ReceiveResult result;
  iovec data{buffer.data(), buffer.size()};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  ControlBuffer control{};
  message.msg_control = control.bytes;
  message.msg_controllen = sizeof control.bytes;
  ssize_t received = 0;
  for (;;) {
#ifdef MSG_CMSG_CLOEXEC
    // Sets close-on-exec as the descriptors arrive, leaving no gap in which another thread could
    // start a program that inherits them.
    received = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
#else
    received = ::recvmsg(socket, &message, 0);
#endif
    if (received >= 0) break;
    if (errno != EINTR) {
      result.error = errno;
      return result;
    }
  }
  result.packet.size = static_cast<std::size_t>(received);
  result.packet.truncated = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    // Taking off the header's length leaves the data: three descriptors of 4 bytes give 12 / 4 =
    // 3.
    const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      // Owned before the limit is checked, so a descriptor beyond `most_fds` is closed at the end
      // of this pass rather than leaked.
      OwnedFd owned(fd);
      if (result.packet.fds.size() < most_fds)
        result.packet.fds.push_back(std::move(owned));
      else
        result.packet.truncated = true;
    }
  }
  return result;
}

}  // namespace testrun
