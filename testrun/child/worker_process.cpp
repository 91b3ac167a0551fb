#include "testrun/child/worker_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <streambuf>
#include <string>
#include <thread>
#include <variant>

#include "testrun/check/failure_report.h"
#include "testrun/child/isolated_child.h"
#include "testrun/child/worker_exit.h"
#include "testrun/core/cpu_placement.h"
#include "testrun/core/environment.h"
#include "testrun/core/fd_write.h"
#include "testrun/execution/capture.h"
#include "testrun/execution/fatal_exit.h"
#include "testrun/execution/stack_pool.h"
#include "testrun/execution/test_thread.h"
#include "testrun/options/thread_settings.h"
#include "testrun/process/child_result.h"
#include "testrun/process/descriptor_passing.h"
#include "testrun/process/private_descriptor.h"
#include "testrun/process/process_group.h"
#include "testrun/process/thread_count.h"
#include "testrun/process/worker_messages.h"
#include "testrun/process/worker_state.h"

namespace testrun {
namespace {

// As a test process that cannot set itself up or hand back its result.
constexpr int worker_failed = 101;

// Set in a process that a test forks from the worker (the worker itself never forks).
std::atomic<bool> in_forked_child{false};

extern "C" void note_forked_child() { in_forked_child.store(true, std::memory_order_relaxed); }

[[noreturn]] void give_up(std::string_view why) {
  std::string line = "error: worker process: ";
  line += why;
  line += '\n';
  static_cast<void>(write_all(STDERR_FILENO, line));
  _exit(worker_failed);
}

// A thread just joined may still be counted for a moment: the count is read again a
// few times, a short while apart, before threads count as left behind.
constexpr int thread_count_reads = 10;
constexpr auto thread_count_pause = std::chrono::microseconds(100);

// The fewest threads this process has over a few reads, or nothing where the system
// does not tell; a read at or below `known` (the count before a thread was started
// and joined) settles it at once.
std::optional<std::size_t> settled_thread_count(std::optional<std::size_t> known) {
  std::optional<std::size_t> fewest;
  for (int read = 0; read < thread_count_reads; ++read) {
    const std::optional<std::size_t> count = thread_count_of_this_process();
    if (!count) return std::nullopt;
    if (!fewest || *count < *fewest) fewest = count;
    if (known && *count <= *known) break;
    if (read + 1 < thread_count_reads) std::this_thread::sleep_for(thread_count_pause);
  }
  return fewest;
}

// Whether this process has more threads than `usual`, once a thread just joined has
// had a moment to go.
bool has_threads_beyond(std::size_t usual) {
  for (int read = 0; read < thread_count_reads; ++read) {
    const std::optional<std::size_t> count = thread_count_of_this_process();
    if (!count || *count <= usual) return false;
    if (read + 1 < thread_count_reads) std::this_thread::sleep_for(thread_count_pause);
  }
  return true;
}

// False at the end of the stream or on an error.
bool read_exactly(int fd, unsigned char* at, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n > 0) {
      at += n;
      size -= static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

// The standard streams' buffers as the worker started with them: a test that points
// std::cout elsewhere does not take the next test's output with it.
class StreamBuffers {
 public:
  StreamBuffers() : out_(std::cout.rdbuf()), err_(std::cerr.rdbuf()), log_(std::clog.rdbuf()) {}

  void restore() const {
    if (std::cout.rdbuf() != out_) std::cout.rdbuf(out_);
    if (std::cerr.rdbuf() != err_) std::cerr.rdbuf(err_);
    if (std::clog.rdbuf() != log_) std::clog.rdbuf(log_);
  }

 private:
  std::streambuf* out_;
  std::streambuf* err_;
  std::streambuf* log_;
};

class Worker {
 public:
  Worker(std::span<const TestDescriptor> registry, int channel)
      : registry_(registry),
        channel_(channel),
        stack_size_(test_thread_stack_size(process_environment())),
        stacks_(stack_size_, alternate_signal_stack_size, 1) {}

  // Takes the setup order, the first thing the runner sends.
  void set_up() {
    // Anything but a socket is no channel from a runner (a result descriptor set by
    // hand, say): the program fails rather than end as if it had passed.
    struct stat channel_status {};
    if (::fstat(channel_, &channel_status) != 0 || !S_ISSOCK(channel_status.st_mode)) {
      give_up("no channel to the runner");
    }
    unsigned char bytes[worker_order_size];
    ReceiveResult received = receive_packet(channel_, bytes, 1);
    if (received.error != 0 || received.packet.size == 0) _exit(0);  // the runner went away
    if (received.packet.size < sizeof bytes &&
        !read_exactly(channel_, bytes + received.packet.size, sizeof bytes - received.packet.size)) {
      _exit(0);
    }
    const auto order = decode_worker_order(bytes, registry_.size());
    const auto* setup =
        std::get_if<WorkerOrder>(&order) ? std::get_if<WorkerSetup>(&std::get<WorkerOrder>(order)) : nullptr;
    if (setup == nullptr || received.packet.truncated) give_up("no setup from the runner");
    // Without a page (where the runner could not make one) runs go unmarked.
    if (!received.packet.fds.empty()) {
      state_ = WorkerStatePage::map(received.packet.fds.front().get());
      if (!state_) give_up("no state page from the runner");
    }
    // Taken after the runner has let this process go to all its processors.
    placement_ = CpuPlacement::of_this_process();
    place(setup->keep_on_processor);
    // Counted before the warm-up's thread too: no thread is going away then, so
    // the count after it is settled as soon as it is back there.
    const std::optional<std::size_t> before_warm_up = thread_count_of_this_process();
    warm_up();
    usual_threads_ = settled_thread_count(before_warm_up);
  }

  [[noreturn]] void serve() {
    unsigned char bytes[worker_order_size];
    for (;;) {
      if (!read_exactly(channel_, bytes, sizeof bytes)) _exit(0);  // the runner is done
      const auto order = decode_worker_order(bytes, registry_.size());
      if (const auto* error = std::get_if<RequestError>(&order)) give_up("a bad order: " + error->reason);
      if (const auto* place_order = std::get_if<WorkerPlace>(&std::get<WorkerOrder>(order))) {
        place(place_order->keep_on_processor);
        continue;
      }
      const auto* run_order = std::get_if<WorkerRun>(&std::get<WorkerOrder>(order));
      if (run_order == nullptr) give_up("a second setup");
      run(*run_order);
    }
  }

 private:
  // Keeps this process's own thread on `processor` (the threads of its tests are let
  // go before they run), or lets it go for -1.
  void place(int processor) {
    if (!placement_.spreads()) return;
    if (processor >= 0) {
      release_ = placement_.keep_on_processor(processor);
    } else if (release_) {
      placement_.release_current_thread();
      release_ = false;
    }
  }

  // Runs an empty test the way a test runs, without a report: a worker then starts
  // its first test as quickly as its later ones (and one started ahead of need has
  // paid for that beforehand).
  void warm_up() {
    const TestDescriptor empty = test_case("", [] {});
    std::optional<ChildResult> result;
    auto spawned = TestThread::spawn(
        "", stack_size_, [&] { run_test_on_this_thread(empty, result); }, ThreadStacks{&stacks_, false});
    if (auto* thread = std::get_if<TestThread>(&spawned)) thread->join();
    if (result) static_cast<void>(encode_worker_report(0, encode_child_result(*result)));
  }

  void run(const WorkerRun& order) {
    const TestDescriptor& descriptor = registry_[order.index];
    if (order.hint_shown) mark_backtrace_hint_written();
    streams_.restore();
    reset_standard_streams();
    std::optional<ChildResult> result;
    auto body = [&](bool own_thread) {
      if (own_thread && release_) placement_.release_current_thread();
      run_test_on_this_thread(descriptor, result);
      // A process that the test forked, returning from it, ends here.
      if (in_forked_child.load(std::memory_order_relaxed)) _exit(0);
    };
    if (state_) state_->mark_started(order.sequence);
    if (worker_name_hash(descriptor.name) != order.name_hash) {
      give_up("the table of tests differs from the runner's");
    }
    auto spawned = TestThread::spawn(
        descriptor.name, stack_size_, [&] { body(true); }, ThreadStacks{&stacks_, false});
    if (auto* thread = std::get_if<TestThread>(&spawned)) {
      thread->join();
    } else if (std::holds_alternative<TestThread::WouldBlock>(spawned)) {
      body(false);  // as thread mode does when no thread can start
    } else {
      give_up("failed to spawn thread to run test: " +
              io_error_from_errno(std::get<TestThread::SpawnError>(spawned).error_number).description);
    }
    // The test's thread ended without returning (pthread_exit): as a test process
    // whose only thread does that, the worker ends with status 0 and no result.
    if (!result) _exit(0);
    // A failure too long for a frame travels cut, as from a test process.
    fit_child_result_to_frame(*result, descriptor);
    // The result and the run's close go in one write, after the test's thread has
    // ended; the close says whether the test left threads running here.
    const bool threads_left = usual_threads_ && has_threads_beyond(*usual_threads_);
    const std::string reports = encode_worker_report(order.sequence, encode_child_result(*result)) +
                                encode_worker_close(order.sequence, threads_left);
    if (!write_all(channel_, reports).ok()) _exit(worker_failed);
  }

  std::span<const TestDescriptor> registry_;
  int channel_;
  std::size_t stack_size_;
  StackPool stacks_;
  std::optional<WorkerStatePage> state_;
  CpuPlacement placement_;
  bool release_ = false;  // this process's own thread is kept on one processor; tests' threads are let go
  std::optional<std::size_t> usual_threads_;  // the threads this process has between tests
  StreamBuffers streams_;
};

}  // namespace

void serve_as_worker(std::span<const TestDescriptor> registry, int channel, std::optional<pid_t> parent) {
  prepare_test_process(parent);
  // Its own process group (its starter made it one already; this makes sure): a
  // time-out stops the worker with whatever its tests started, and a test that
  // signals its group reaches no further than the worker.
  lead_own_process_group();
  end_worker_at_exit();
  static_cast<void>(::pthread_atfork(nullptr, nullptr, note_forked_child));
  Worker worker(registry, keep_descriptor_private(channel));
  worker.set_up();
  worker.serve();
}

}  // namespace testrun
