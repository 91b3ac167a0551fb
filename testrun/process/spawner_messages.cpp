/*
 * Turns spawn requests and replies into packets of fixed size and back, with each field at the
 * same offset on both sides. The encoders fill a zeroed array, so fields that a kind does not use
 * travel as 0. The decoders check the size before they read any field, since the reads themselves
 * have no bound, and give either a typed value or a RequestError that says what was wrong. Offsets
 * and widths must change in encoder and decoder together.
 */
#include "testrun/process/spawner_messages.h"

#include "testrun/core/byte_fields.h"

namespace testrun {
namespace {

using byte_fields::get;
using byte_fields::put;

constexpr std::uint32_t start_kind = 1;
constexpr std::uint32_t signal_kind = 2;
constexpr std::uint32_t sibling_kind = 3;
constexpr std::uint32_t hint_flag = 1;
constexpr std::uint32_t output_flag = 2;
constexpr std::uint32_t program_file_flag = 4;
constexpr std::uint32_t worker_flag = 8;
constexpr std::uint32_t start_flags = hint_flag | output_flag | program_file_flag | worker_flag;
// No system numbers its signals higher (real-time signals included).
constexpr int highest_signal = 64;

}  // namespace

std::array<unsigned char, spawn_request_size> encode_spawn_request(const SpawnRequest& request) {
  std::array<unsigned char, spawn_request_size> bytes{};
  if (const auto* start = std::get_if<StartRequest>(&request)) {
    // Each true member sets its own bit: a start with the hint shown and output captured, and
    // nothing else, sends 1 | 2 = 3.
    const std::uint32_t flags =
        (start->hint_shown ? hint_flag : 0) | (start->output_captured ? output_flag : 0) |
        (start->from_program_file ? program_file_flag : 0) | (start->worker ? worker_flag : 0);
    put(bytes.data(), start_kind);
    put(bytes.data() + 4, flags);
    put(bytes.data() + 8, start->index);
  } else if (std::holds_alternative<SiblingRequest>(request)) {
    put(bytes.data(), sibling_kind);
  } else {
    // Only a SignalRequest can be left here; a further alternative in the variant without its own
    // branch would make this std::get throw.
    const auto& signal = std::get<SignalRequest>(request);
    put(bytes.data(), signal_kind);
    put(bytes.data() + 16, static_cast<std::int32_t>(signal.pid));
    put(bytes.data() + 20, static_cast<std::int32_t>(signal.signal_number));
  }
  return bytes;
}

std::variant<SpawnRequest, RequestError> decode_spawn_request(std::span<const unsigned char> bytes,
                                                              std::size_t fd_count, std::size_t test_count) {
  if (bytes.size() != spawn_request_size) {
    return RequestError{"a request of " + std::to_string(bytes.size()) + " bytes"};
  }
  const auto kind = get<std::uint32_t>(bytes.data());
  const auto flags = get<std::uint32_t>(bytes.data() + 4);
  const auto index = get<std::uint64_t>(bytes.data() + 8);
  const auto pid = get<std::int32_t>(bytes.data() + 16);
  const auto signal_number = get<std::int32_t>(bytes.data() + 20);
  if (kind == start_kind) {
    if ((flags & ~start_flags) != 0) return RequestError{"unknown flags"};
    // The initialisers follow the declaration order of StartRequest: reordering its bools would
    // still compile, but swap their meanings.
    StartRequest start{index, (flags & hint_flag) != 0, (flags & output_flag) != 0,
                       (flags & program_file_flag) != 0, (flags & worker_flag) != 0};
    // The expected count depends on the output flag, so the request is built first: flags 2 needs
    // three descriptors, flags 0 needs four.
    if (fd_count != start.fd_count()) {
      return RequestError{"a start request with " + std::to_string(fd_count) + " descriptors"};
    }
    if (index >= test_count) return RequestError{"no test at index " + std::to_string(index)};
    return SpawnRequest{start};
  }
  if (kind == signal_kind) {
    if (flags != 0 || index != 0) return RequestError{"unknown flags"};
    if (fd_count != 0) return RequestError{"a signal request with descriptors"};
    // To kill(), 0 and negative numbers mean process groups or every process, so only a positive
    // id names a single process.
    if (pid <= 0) return RequestError{"a signal for process " + std::to_string(pid)};
    if (signal_number <= 0 || signal_number > highest_signal) {
      return RequestError{"signal " + std::to_string(signal_number)};
    }
    return SpawnRequest{SignalRequest{static_cast<pid_t>(pid), signal_number}};
  }
  if (kind == sibling_kind) {
    if (flags != 0 || index != 0 || pid != 0 || signal_number != 0) return RequestError{"unknown flags"};
    if (fd_count != 1) {
      return RequestError{"a sibling request with " + std::to_string(fd_count) + " descriptors"};
    }
    return SpawnRequest{SiblingRequest{}};
  }
  return RequestError{"a request of kind " + std::to_string(kind)};
}

std::array<unsigned char, spawn_reply_size> encode_spawn_reply(const SpawnReply& reply) {
  std::array<unsigned char, spawn_reply_size> bytes{};
  put(bytes.data(), static_cast<std::int32_t>(reply.pid));
  put(bytes.data() + 4, static_cast<std::int32_t>(reply.error_number));
  return bytes;
}

std::variant<SpawnReply, RequestError> decode_spawn_reply(std::span<const unsigned char> bytes) {
  if (bytes.size() != spawn_reply_size)
    return RequestError{"a reply of " + std::to_string(bytes.size()) + " bytes"};
  const auto pid = get<std::int32_t>(bytes.data());
  const auto error_number = get<std::int32_t>(bytes.data() + 4);
  // A process id and an error exclude each other, but both may be 0, as in the answer to a signal:
  // 0 with 0 and 0 with 3 pass, 120 with 3 is refused.
  if (pid < 0 || error_number < 0 || (pid > 0 && error_number != 0)) {
    return RequestError{"a reply with process " + std::to_string(pid) + " and error " +
                        std::to_string(error_number)};
  }
  return SpawnReply{static_cast<pid_t>(pid), error_number};
}

}  // namespace testrun
