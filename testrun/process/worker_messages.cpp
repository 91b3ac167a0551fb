/*
 * Packs the runner's orders into 32-byte packets and the worker's answers into a byte stream, and
 * reads both back. Orders have one fixed layout, whose argument field means a processor or flags
 * depending on the kind. Reports vary in length, so each begins with a 16-byte head whose second
 * word is either the frame's length or, with the top bit set, a close. WorkerReportReader gathers
 * the stream through add() and gives up whole reports through next().
 */
#include "testrun/process/worker_messages.h"

#include "testrun/core/byte_fields.h"
#include "testrun/core/siphash.h"

namespace testrun {
namespace {

using byte_fields::get;
using byte_fields::put;

constexpr std::uint32_t setup_kind = 1;
constexpr std::uint32_t run_kind = 2;
constexpr std::uint32_t place_kind = 3;
// Signed because it shares the argument field with a processor number, which can be -1.
constexpr std::int32_t hint_flag = 1;
// The length word of a close: the top bit, and flags in the lowest bits.
constexpr std::uint64_t closing_mark = std::uint64_t{1} << 63;
constexpr std::uint64_t threads_left_flag = 1;

}  // namespace

std::uint64_t worker_name_hash(std::string_view name) { return siphash13(name); }

std::array<unsigned char, worker_order_size> encode_worker_order(const WorkerOrder& order) {
  std::array<unsigned char, worker_order_size> bytes{};
  if (const auto* setup = std::get_if<WorkerSetup>(&order)) {
    put(bytes.data(), setup_kind);
    put(bytes.data() + 4, static_cast<std::int32_t>(setup->keep_on_processor));
  } else if (const auto* place = std::get_if<WorkerPlace>(&order)) {
    put(bytes.data(), place_kind);
    put(bytes.data() + 4, static_cast<std::int32_t>(place->keep_on_processor));
  } else {
    const auto& run = std::get<WorkerRun>(order);
    put(bytes.data(), run_kind);
    put(bytes.data() + 4, run.hint_shown ? hint_flag : std::int32_t{0});
    put(bytes.data() + 8, run.sequence);
    put(bytes.data() + 16, run.index);
    put(bytes.data() + 24, run.name_hash);
  }
  return bytes;
}

std::variant<WorkerOrder, RequestError> decode_worker_order(std::span<const unsigned char> bytes,
                                                            std::size_t test_count) {
  if (bytes.size() != worker_order_size) {
    return RequestError{"an order of " + std::to_string(bytes.size()) + " bytes"};
  }
  const auto kind = get<std::uint32_t>(bytes.data());
  const auto argument = get<std::int32_t>(bytes.data() + 4);
  const auto sequence = get<std::uint64_t>(bytes.data() + 8);
  const auto index = get<std::uint64_t>(bytes.data() + 16);
  const auto hash = get<std::uint64_t>(bytes.data() + 24);
  if (kind == setup_kind || kind == place_kind) {
    if (argument < -1) return RequestError{"processor " + std::to_string(argument)};
    if (sequence != 0 || index != 0 || hash != 0) return RequestError{"a setup or place order with a test"};
    return kind == setup_kind ? WorkerOrder{WorkerSetup{argument}} : WorkerOrder{WorkerPlace{argument}};
  }
  if (kind == run_kind) {
    // A negative argument is refused here too, since its high bits lie outside the flag: 0 and 1
    // pass, 2 and -1 do not.
    if ((argument & ~hint_flag) != 0) return RequestError{"unknown flags"};
    // The shared page reads 0 before the first run, so a run numbered 0 could not be told from
    // none started.
    if (sequence == 0) return RequestError{"a run without a sequence number"};
    if (index >= test_count) return RequestError{"no test at index " + std::to_string(index)};
    return WorkerOrder{WorkerRun{sequence, index, hash, (argument & hint_flag) != 0}};
  }
  return RequestError{"an order of kind " + std::to_string(kind)};
}

std::string encode_worker_report(std::uint64_t sequence, std::string_view frame) {
  std::string report(worker_report_head_size, '\0');
  auto* head =
      reinterpret_cast<unsigned char*>(report.data());  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  put(head, sequence);
  put(head + 8, static_cast<std::uint64_t>(frame.size()));
  report += frame;
  return report;
}

std::string encode_worker_close(std::uint64_t sequence, bool threads_left) {
  std::string close(worker_report_head_size, '\0');
  auto* head =
      reinterpret_cast<unsigned char*>(close.data());  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  put(head, sequence);
  put(head + 8, closing_mark | (threads_left ? threads_left_flag : 0));
  return close;
}

void WorkerReportReader::add(std::string_view bytes) {
  if (!broken_) pending_ += bytes;
}

// Gives one report a call, so the caller repeats it until nothing comes back. A result with a
// 5-byte frame and its close, arriving together as 21 + 16 = 37 bytes, take two calls.
std::optional<WorkerReport> WorkerReportReader::next() {
  if (broken_ || pending_.size() < worker_report_head_size) return std::nullopt;
  const auto* head = reinterpret_cast<const unsigned char*>(
      pending_.data());  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
  const auto sequence = get<std::uint64_t>(head);
  const auto length = get<std::uint64_t>(head + 8);
  // Tested before the limit, because a closing word read as a length would be at least 2^63. A
  // close with an unknown bit, such as 2^63 + 2, fails this test and goes on to the limit check,
  // which breaks the stream.
  if ((length & closing_mark) != 0 && (length & ~(closing_mark | threads_left_flag)) == 0) {
    pending_.erase(0, worker_report_head_size);
    return WorkerReport{sequence, {}, true, (length & threads_left_flag) != 0};
  }
  // The head alone decides this, so an overlong frame is refused without waiting for its bytes; a
  // frame of exactly the limit passes.
  if (length > longest_frame_) {
    broken_ = true;
    pending_.clear();
    return std::nullopt;
  }
  const std::size_t whole = worker_report_head_size + static_cast<std::size_t>(length);
  // Nothing has been erased yet, so the next call reads the same head again once more bytes are
  // in.
  if (pending_.size() < whole) return std::nullopt;
  WorkerReport report{sequence, pending_.substr(worker_report_head_size, static_cast<std::size_t>(length))};
  pending_.erase(0, whole);
  return report;
}

}  // namespace testrun
