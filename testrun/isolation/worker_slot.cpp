#include "testrun/isolation/worker_slot.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

#include "testrun/core/io_result.h"
#include "testrun/execution/run_test.h"
#include "testrun/isolation/child_watch.h"
#include "testrun/isolation/process_judgement.h"
#include "testrun/isolation/spawner_supply.h"
#include "testrun/isolation/started_process.h"
#include "testrun/isolation/test_process.h"
#include "testrun/isolation/worker_handle.h"
#include "testrun/isolation/worker_output.h"
#include "testrun/isolation/worker_pool.h"
#include "testrun/process/child_result.h"

namespace testrun {
namespace {

using Clock = std::chrono::steady_clock;

// How often a test is sent to a worker when the one it was sent to had ended before
// it could take it; then the test fails to start.
constexpr int most_sends = 3;
// How often a test goes to a worker that takes it: once more when that worker died
// before starting it, sent what a run before it left behind, or was lost with its
// spawner; then the test fails with that end. A new worker dies before its first test
// only when something wrecked it, and a test that wrecks its worker runs twice at most.
constexpr int most_takes = 2;

// Reads what the channel (non-blocking) holds now; false at its end. A read that
// does not fill the buffer took all there was.
bool read_channel(WorkerHandle& worker) {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(worker.channel(), chunk, sizeof chunk);
    if (n > 0) {
      worker.reports().add(std::string_view(chunk, static_cast<std::size_t>(n)));
      if (static_cast<std::size_t>(n) < sizeof chunk) return true;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
}

// How one run on a worker went.
struct Waited {
  std::optional<ChildResult> result;  // closed: nothing followed it while the worker ran
  bool unreadable = false;            // a report that does not decode, or a close without a result
  bool more_than_once = false;        // a second result, or anything after the run's close
  bool stale = false;                 // first a report of an earlier run: not this test's doing alone
  bool threads_left = false;          // the test left threads running in the worker
  bool timed_out = false;
  bool ended = false;              // the worker has ended (and has been reaped)
  std::optional<int> wait_status;  // once ended; nothing when it was lost with its spawner
  bool started = true;             // whether the worker had started the run
};

// Watches a worker running the run numbered `sequence` until its result and the run's
// close arrive or it ends, gathering its output; stops it at the time-out `deadline`
// (SIGTERM to the worker and its group, then SIGKILL after a grace). A worker that
// timed out or sent what cannot be read or trusted is stopped and waited for until it
// has ended, and so is a result whose close never came. Whatever is left of an ended
// worker's process group is killed with it.
class RunWatch {
 public:
  RunWatch(WorkerHandle& worker, std::uint64_t sequence, BoundedOutput& output,
           std::optional<Clock::time_point> deadline)
      : worker_(worker), sequence_(sequence), output_(output), watch_(*worker.process(), deadline) {}

  Waited watch() {
    while (!done()) wait_once();
    waited_.timed_out = watch_.timed_out();
    // With a report, all the test wrote is read already: it wrote before the report,
    // and the poll that found the report looked at the output pipe after the channel.
    if (ended_) {
      drain();
      // What the worker's tests started and left running ends with it.
      worker_.process()->signal_group(SIGKILL);
      waited_.ended = true;
      waited_.wait_status = worker_.reap();
      waited_.started = waited_.result.has_value() || worker_.has_started(sequence_);
      // A result without its close came from the test, not from the worker after it.
      if (!closed_) waited_.result.reset();
    }
    return waited_;
  }

 private:
  bool distrusted() const { return waited_.unreadable || waited_.more_than_once || waited_.stale; }
  bool answered() const { return closed_ || distrusted(); }

  bool done() const {
    if (ended_) return true;
    // A worker stopped for its time-out or for what it sent is waited for until it ends.
    if (watch_.timed_out() || distrusted()) return false;
    return closed_;
  }

  void wait_once() {
    const int channel = channel_open_ && !answered() ? worker_.channel() : -1;
    const int end = watch_.end_descriptor();
    if (end < 0 && channel < 0) {
      // Nothing tells when it ends: stop it and wait for that.
      watch_.kill();
      ended_ = true;
      return;
    }
    // The channel comes before the output pipe: a poll that finds the report ready
    // then finds ready all the output written before it.
    const ChildWatch::Woke woke = watch_.wait({channel, worker_.output()}, [&](int fd) {
      if (fd == worker_.output()) {
        if (!read_available(fd, output_)) worker_.close_output();
      } else if (fd == channel) {
        if (!read_channel(worker_)) channel_open_ = false;
        take_reports();
      }
    });
    if (woke.ready < 0 && errno != EINTR) {
      watch_.kill();
      ended_ = end < 0;
      return;
    }
    if (woke.ended) ended_ = true;
    // Where the system gives no end descriptor, the channel's end stands for the
    // worker's (which is made sure of before it is waited for).
    if (end < 0 && !channel_open_) {
      watch_.kill();
      ended_ = true;
    }
    if (distrusted()) watch_.kill();
    watch_.after(woke);
  }

  void take_reports() {
    while (std::optional<WorkerReport> report = worker_.reports().next()) {
      if (distrusted()) continue;
      if (closed_ || (waited_.result && !report->closing)) {
        // Anything after the close, or a second result: the worker's word on this
        // test cannot be trusted.
        waited_.more_than_once = true;
      } else if (report->sequence != sequence_) {
        // A report of an earlier run before anything of this one: the earlier run
        // left something writing (or this test forged it), so this test runs again
        // on another worker.
        if (!waited_.result && report->sequence < sequence_) {
          waited_.stale = true;
        } else {
          waited_.more_than_once = true;
        }
      } else if (report->closing) {
        closed_ = waited_.result.has_value();
        waited_.unreadable = !closed_;
        waited_.threads_left = report->threads_left;
      } else {
        waited_.result = decode_child_result(report->frame);
        waited_.unreadable = !waited_.result;
      }
    }
    if (worker_.reports().broken() && !distrusted()) {
      if (waited_.result) {
        waited_.more_than_once = true;
      } else {
        waited_.unreadable = true;
      }
    }
  }

  // What the ended worker left in its pipes.
  void drain() {
    if (worker_.output() >= 0 && !read_available(worker_.output(), output_)) worker_.close_output();
    if (channel_open_ && !answered()) {
      if (!read_channel(worker_)) channel_open_ = false;
      take_reports();
    }
  }

  WorkerHandle& worker_;
  std::uint64_t sequence_;
  BoundedOutput& output_;
  ChildWatch watch_;
  Waited waited_;
  bool closed_ = false;  // the run's close arrived after its result
  bool channel_open_ = true;
  bool ended_ = false;
};

FinishedTest failed_to_start(std::size_t id, const TestDescriptor& descriptor, const LaunchSettings& settings,
                             int error_number) {
  return FinishedTest{id,
                      descriptor,
                      outcome::FailedWithMessage{"could not start the test process: " +
                                                 io_error_from_errno(error_number).description},
                      settings.time_options ? std::optional(std::chrono::nanoseconds(0)) : std::nullopt,
                      {}};
}

}  // namespace

WorkerSlot::WorkerSlot(std::shared_ptr<WorkerPool> pool)
    : pool_(std::move(pool)), spawner_(pool_->launcher().spawners()) {}

WorkerSlot::~WorkerSlot() { end_worker(); }

void WorkerSlot::start(const LaunchSettings& settings) { start_worker(settings, false); }

void WorkerSlot::start_worker(const LaunchSettings& settings, bool apart) {
  if (worker_ || pool_->stopping()) return;
  WorkerHandle::Start how;
  how.capture = !settings.no_capture;
  how.apart = apart;
  how.lane = &spawner_;
  if (settings.release_to) {
    // The calling thread is kept on one processor: so is the worker's own thread, and
    // the threads of its tests are let go to all of the run's processors.
    how.release_to = settings.release_to.get();
    how.keep_on_processor = ::sched_getcpu();
  }
  // A worker started ahead of need (enlisted already), placed as a new one would be.
  if (std::unique_ptr<WorkerHandle> ready = apart ? nullptr : pool_->reserve().take()) {
    if (how.keep_on_processor < 0 || ready->place(how.keep_on_processor)) {
      worker_ = std::move(ready);
      return;
    }
    pool_->forget(ready->process());
  }
  auto started = WorkerHandle::start(pool_->launcher(), how);
  if (const int* error = std::get_if<int>(&started)) {
    start_error_ = *error;
    return;
  }
  worker_ = std::get<std::unique_ptr<WorkerHandle>>(std::move(started));
  apart_ = apart;
  // A worker that starts as the run stops ends at once.
  if (!pool_->enlist(worker_->process())) end_worker();
}

std::optional<std::int64_t> WorkerSlot::pid() const {
  if (!worker_) return std::nullopt;
  return worker_->pid();
}

void WorkerSlot::run(LaunchSettings& settings, std::size_t id, const TestDescriptor& descriptor) {
  settings.queue.send(run_once_started(settings, id, descriptor));
  // A worker apart served one test only.
  if (apart_) end_worker();
  // A worker that ended is replaced at once: the next test finds one ready.
  start(settings);
}

void WorkerSlot::renew(const LaunchSettings& settings) {
  if (worker_) {
    end_worker();
    pool_->reserve().want(!settings.no_capture);
  }
  start(settings);
}

FinishedTest WorkerSlot::run_once_started(LaunchSettings& settings, std::size_t id,
                                          const TestDescriptor& descriptor) {
  const std::optional<std::uint64_t> index = pool_->index_of(descriptor.name);
  if (!index) return failed_to_start(id, descriptor, settings, ENOENT);
  bool ran_again = false;
  int takes = 0;
  const std::optional<std::chrono::nanoseconds> limit =
      test_timeout_limit(pool_->timeout(), descriptor.timeout_ms);
  for (int sends = 1;; ++sends) {
    start_worker(settings, ran_again);
    if (!worker_) return failed_to_start(id, descriptor, settings, start_error_ != 0 ? start_error_ : ECHILD);
    const WorkerRun run{worker_->next_sequence(), *index, worker_name_hash(descriptor.name),
                        pool_->hint_shown()};
    const auto sent_at = Clock::now();
    if (!worker_->send(run)) {
      // The worker ended between tests: it blames none.
      end_worker();
      pool_->reserve().want(!settings.no_capture);
      if (sends < most_sends) continue;
      return failed_to_start(id, descriptor, settings, EPIPE);
    }
    ++takes;
    std::optional<Clock::time_point> deadline;
    if (limit) deadline = sent_at + *limit;
    const Waited waited = RunWatch(*worker_, run.sequence, output_, deadline).watch();
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent_at);
    if (waited.ended) {
      // Workers end in this run: from now on one is kept started ahead.
      end_worker();
      pool_->reserve().want(!settings.no_capture);
    }
    const bool not_started = waited.ended && !waited.started && !waited.timed_out;
    if ((not_started || waited.stale) && takes < most_takes) {
      // The worker died before it started the test, or spoke first of an earlier
      // run: the next worker runs it. What came out of the worker meanwhile belongs
      // to no test.
      static_cast<void>(output_.take());
      continue;
    }
    const bool lost = waited.ended && !waited.wait_status && !waited.timed_out && !waited.result &&
                      !waited.unreadable && !waited.more_than_once && !waited.stale;
    if (lost && !ran_again && takes < most_takes) {
      // Lost with its spawner, which another test may have stopped or ended: it runs
      // once more, on a worker under a spawner that no other worker shares.
      ran_again = true;
      static_cast<void>(output_.take());
      continue;
    }

    if (waited.threads_left && worker_) {
      // What a test leaves running in its worker could crash it under another test:
      // the worker ends with this test, and the next one runs on a new worker.
      end_worker();
      pool_->reserve().want(!settings.no_capture);
    }
    ProcessEnd end;
    end.ran_again = ran_again;
    if (waited.timed_out) {
      end.timeout = test_timeout_message(pool_->timeout(), descriptor.timeout_ms);
    } else if (waited.more_than_once || waited.stale) {
      end.reported_more_than_once = true;
    } else if (waited.result) {
      end.result = waited.result;
    } else if (waited.unreadable) {
      end.result_unreadable = true;
    } else if (waited.wait_status) {
      end.wait_status = *waited.wait_status;
    } else {
      end.lost = true;
    }
    if (end.result && end.result->wrote_backtrace_hint) pool_->note_hint_shown();
    // The run time goes into the report files whatever the time options say.
    const std::chrono::nanoseconds run_time = end.result ? end.result->exec_time : elapsed;
    std::optional<std::chrono::nanoseconds> exec_time;
    if (settings.time_options) exec_time = run_time;
    return FinishedTest{id,        descriptor,     judge_test_process(descriptor, end, settings.time_options),
                        exec_time, output_.take(), run_time};
  }
}

void WorkerSlot::end_worker() {
  apart_ = false;
  if (!worker_) return;
  pool_->forget(worker_->process());
  worker_.reset();
}

}  // namespace testrun
