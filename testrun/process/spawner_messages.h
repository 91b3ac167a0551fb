#pragma once
// IWYU pragma: private
// The messages between the runner and its spawner, the helper process that forks
// test processes. Each message is one packet of fixed size; descriptors travel
// beside it (SCM_RIGHTS), never inside it.
//
// A request is 24 bytes: kind (u32), flags (u32), test index (u64), process id (i32)
// and signal number (i32), in this machine's byte order.
//   start   index of the test in the table as given, flags: 1 = the backtrace hint
//           was shown already, 2 = output is captured, 4 = start the test process
//           from the program file (posix_spawn) instead of forking it, 8 = the
//           process becomes a worker (see worker_process.h) instead of running the
//           test at the index (which is 0), and its result pipe is its channel to
//           the runner. Descriptors,
//           in order: the output pipe's write end when output is captured, else
//           where the test's standard output and standard error go (two); the
//           result pipe's write end; the end pipe's write end (the child's wait
//           status goes there).
//   signal  send `signal` to process `pid`, unless it has been reaped already.
//   sibling start another spawner, a copy of this one as it was before it started
//           anything, whose parent is this spawner's parent (the runner), serving
//           the one descriptor that comes with the request: its socket.
// Every request has one 8-byte reply: process id (i32) and errno (i32). A start
// answers the new process's id, or 0 and the errno; a signal answers 0 and 0, or
// ESRCH when the process is no longer there; a sibling answers the new spawner's
// id, or 0 and the errno (ENOSYS where the system cannot start one). The reply to a start that succeeded
// carries a process descriptor for the new process beside it, where the system has
// them (opened before the spawner could reap the process, it can never refer to
// another).

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace testrun {

inline constexpr std::size_t spawn_request_size = 24;
inline constexpr std::size_t spawn_reply_size = 8;
// The most descriptors a request carries.
inline constexpr std::size_t spawn_request_most_fds = 4;

struct StartRequest {
  std::uint64_t index = 0;
  bool hint_shown = false;
  bool output_captured = true;
  bool from_program_file = false;
  bool worker = false;  // a worker process rather than one test's

  // How many descriptors come with this request.
  std::size_t fd_count() const { return output_captured ? 3 : 4; }
};

struct SignalRequest {
  pid_t pid = 0;
  int signal_number = 0;
};

// A spawner beside the one asked, which serves the socket sent with the request.
struct SiblingRequest {};

using SpawnRequest = std::variant<StartRequest, SignalRequest, SiblingRequest>;

// Why a request was refused.
struct RequestError {
  std::string reason;
};

struct SpawnReply {
  pid_t pid = 0;
  int error_number = 0;
};

std::array<unsigned char, spawn_request_size> encode_spawn_request(const SpawnRequest& request);

// The request in `bytes`, received with `fd_count` descriptors, for a table of
// `test_count` tests; an error when the packet has another size, an unknown kind
// or flags, an index outside the table, a process id or signal that cannot be
// meant, or not exactly the descriptors its kind needs.
std::variant<SpawnRequest, RequestError> decode_spawn_request(std::span<const unsigned char> bytes,
                                                              std::size_t fd_count, std::size_t test_count);

std::array<unsigned char, spawn_reply_size> encode_spawn_reply(const SpawnReply& reply);

// The reply in `bytes`; an error when it has another size or mixes a process id
// with an error.
std::variant<SpawnReply, RequestError> decode_spawn_reply(std::span<const unsigned char> bytes);

}  // namespace testrun
