#pragma once
// IWYU pragma: private
// The messages between the runner and a worker process (worker_process.h), over one
// local stream socket, in this machine's byte order.
//
// Runner to worker, 32 bytes each: kind (u32), argument (i32), sequence (u64), test
// index (u64), name hash (u64).
//   setup  the first message, with one descriptor beside it (SCM_RIGHTS): the page
//          on which the worker shows the runs it has started (worker_state.h). The
//          argument is the processor to keep the worker's own thread on, or -1;
//          the other fields are 0.
//   run    run the test at `index` of the table as given, whose name has the
//          SipHash-1-3 `hash` (a worker whose table differs refuses). The argument
//          holds flags: 1 = the backtrace hint was shown already. `sequence` counts
//          the runs of one worker from 1.
//   place  keep the worker's own thread on the processor in the argument from now
//          on, or let it go (-1); the other fields are 0. For a worker started
//          ahead of need, whose lane is known only when it is taken.
// Worker to runner, two reports per run, written together once the test's thread has
// ended: the result, sequence (u64), length (u64) and that many bytes of the test's
// result frame (child_result.h); then the close, sequence (u64) and a length word
// with its top bit set and no frame, whose lowest bit says the test left threads
// running. Nothing follows a run's close until the next run order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "testrun/process/spawner_messages.h"

namespace testrun {

inline constexpr std::size_t worker_order_size = 32;
inline constexpr std::size_t worker_report_head_size = 16;

struct WorkerSetup {
  int keep_on_processor = -1;  // -1: wherever the system places it
};

struct WorkerPlace {
  int keep_on_processor = -1;  // -1: wherever the system places it
};

struct WorkerRun {
  std::uint64_t sequence = 0;
  std::uint64_t index = 0;
  std::uint64_t name_hash = 0;
  bool hint_shown = false;
};

using WorkerOrder = std::variant<WorkerSetup, WorkerRun, WorkerPlace>;

// The hash that a run order carries for the test named `name`.
std::uint64_t worker_name_hash(std::string_view name);

std::array<unsigned char, worker_order_size> encode_worker_order(const WorkerOrder& order);

// The order in `bytes` for a table of `test_count` tests; an error when it has
// another size, an unknown kind or flags, a sequence of 0, an index outside the
// table, or a processor below -1.
std::variant<WorkerOrder, RequestError> decode_worker_order(std::span<const unsigned char> bytes,
                                                            std::size_t test_count);

// One report: its head and the result frame.
std::string encode_worker_report(std::uint64_t sequence, std::string_view frame);
// The close of the run numbered `sequence`.
std::string encode_worker_close(std::uint64_t sequence, bool threads_left);

// A report as the runner reads it: a result with its frame, or a close.
struct WorkerReport {
  std::uint64_t sequence = 0;
  std::string frame;
  bool closing = false;
  bool threads_left = false;  // of a close: the test left threads running in the worker
};

// Cuts the bytes that arrive from a worker into reports. A report whose frame is
// longer than the limit, or a close with unknown flags, breaks the stream: nothing
// after it can be read.
class WorkerReportReader {
 public:
  explicit WorkerReportReader(std::size_t longest_frame) : longest_frame_(longest_frame) {}

  // Takes bytes as they arrive.
  void add(std::string_view bytes);
  // The next whole report, or nothing while none is whole (or the stream is broken).
  std::optional<WorkerReport> next();
  bool broken() const { return broken_; }

 private:
  std::size_t longest_frame_;
  std::string pending_;
  bool broken_ = false;
};

}  // namespace testrun
