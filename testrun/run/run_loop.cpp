#include "testrun/run/run_loop.h"

#include <chrono>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "testrun/core/cpu_placement.h"
#include "testrun/execution/capture.h"
#include "testrun/execution/fatal_exit.h"
#include "testrun/execution/run_test.h"
#include "testrun/execution/stack_pool.h"
#include "testrun/isolation/descriptor_budget.h"
#include "testrun/run/entry_schedule.h"
#include "testrun/run/lane_board.h"
#include "testrun/run/lane_record_order.h"
#include "testrun/run/launch_modes.h"
#include "testrun/run/launch_test.h"
#include "testrun/run/results_order.h"
#include "testrun/run/shuffle.h"
#include "testrun/run/test_tries.h"

namespace testrun {
namespace {

using Clock = std::chrono::steady_clock;

// A selected test under its number in the run; it refers to the run's list of
// selected descriptors, which outlives every loop.
struct Entry {
  std::size_t id;
  const TestDescriptor* test;
  const TestDescriptor& descriptor() const { return *test; }
};

std::optional<std::uint64_t> shuffle_seed_for(const RunnerOptions& options) {
  if (options.shuffle_seed) return options.shuffle_seed;
  if (!options.shuffle) return std::nullopt;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) {
    fatal_error("Failed to get system time: the system clock is before 1970-01-01T00:00:00Z");
  }
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return static_cast<std::uint64_t>(nanos);
}

// Notes a test that ran more than once: one that passed is flaky.
[[gnu::cold]] void count_tries(RunSummary& summary, const FinishedTest& finished) {
  if (!is_flaky(finished)) return;
  summary.flaky.push_back(
      FlakyTest{std::string(finished.descriptor.name), finished.tries->count(), finished.tries->allowed});
}

// Counts one finished entry after the listeners have heard of it. An output is kept
// only where a listener will read it: never when none reads summary outputs,
// and a passing test's only when successes are shown.
void count(RunSummary& summary, FinishedTest&& finished, bool report_reads_outputs) {
  const bool keep_output = report_reads_outputs && (summary.show_output || is_failure(finished.outcome));
  if (finished.tries) count_tries(summary, finished);
  TestWithOutput kept{finished.descriptor, !keep_output     ? std::string()
                                           : finished.tries ? output_of_every_try(finished)
                                                            : std::move(finished.output)};
  std::visit(
      [&](auto&& result) {
        using Kind = std::decay_t<decltype(result)>;
        if constexpr (std::is_same_v<Kind, outcome::Ok>) {
          ++summary.passed;
          summary.successes.push_back(std::move(kept));
        } else if constexpr (std::is_same_v<Kind, outcome::Ignored>) {
          ++summary.ignored;
          summary.ignores.push_back(std::move(kept));
        } else if constexpr (std::is_same_v<Kind, outcome::Measured>) {
          ++summary.measured;
          summary.metrics[std::string(kept.descriptor.name)] =
              BenchMetric{result.samples.median, result.samples.deviation};
        } else if constexpr (std::is_same_v<Kind, outcome::Failed>) {
          ++summary.failed;
          summary.failures.push_back(std::move(kept));
        } else if constexpr (std::is_same_v<Kind, outcome::FailedWithMessage>) {
          ++summary.failed;
          kept.output += "note: " + result.message;
          summary.failures.push_back(std::move(kept));
        } else {
          static_assert(std::is_same_v<Kind, outcome::TimeLimitExceeded>);
          ++summary.failed;
          summary.time_failures.push_back(std::move(kept));
        }
      },
      finished.outcome);
}

class RunLoop {
 public:
  RunLoop(const RunnerOptions& options, RunListener& listeners, const RunSettings& settings)
      : options_(options),
        listeners_(listeners),
        keeps_outputs_(listeners.reads_summary_outputs()),
        settings_(settings),
        stacks_(std::make_shared<StackPool>(settings.stack_size, alternate_signal_stack_size,
                                            settings.thread_count + 1)),
        launcher_(make_test_launcher(settings)),
        launch_(make_launch_settings(options, settings.stack_size)) {
    launch_->stacks = stacks_.get();
  }

  IoValue<bool> run(std::span<const TestDescriptor> registry) {
    const auto started = Clock::now();
    const LastResultsOrder* last = settings_.last_results ? &*settings_.last_results : nullptr;
    std::vector<TestDescriptor> selected =
        select_tests_in_results_order(registry, options_, settings_.shard, last);
    summary_.filtered_out = registry.size() - selected.size();
    summary_.show_output = options_.show_output;
    note_retries(selected);

    // Number the survivors in list order (tests and benchmarks share the counter),
    // then split them; benchmarks not run as benchmarks run once as tests.
    std::vector<Entry> test_entries;
    std::vector<Entry> bench_entries;
    // Sized once: growing these a test at a time moves every entry again and again.
    test_entries.reserve(selected.size());
    std::size_t next_id = 0;
    for (TestDescriptor& d : selected) {
      if (d.is_benchmark() && options_.run_benchmarks) {
        d.name_padding = NamePadding::PadOnRight;
        bench_entries.push_back(Entry{next_id++, &d});
      } else {
        test_entries.push_back(Entry{next_id++, &d});
      }
    }

    const std::optional<std::uint64_t> seed = shuffle_seed_for(options_);
    if (seed) shuffle_entries(test_entries, *seed, last);

    // Test processes (and workers) hold descriptors of the runner's while they run:
    // under a low limit, fewer run at once.
    if (launcher_->runs_in_processes())
      at_once_ = test_processes_within_descriptor_limit(settings_.thread_count);
    summary_.total = test_entries.size() + bench_entries.size();
    summary_.successes.reserve(test_entries.size());
    if (IoResult r = listeners_.run_started(summary_.total, seed); !r.ok()) return r.error();

    IoResult looped = settings_.thread_count == 1   ? run_one_at_a_time(test_entries)
                      : runs_on_lanes(test_entries) ? run_on_lanes(test_entries)
                                                    : run_many(test_entries);
    if (!looped.ok()) return looped.error();
    if (!stopped_early_) {
      for (const Entry& entry : bench_entries) {
        if (IoResult r = listeners_.test_started(entry.descriptor()); !r.ok()) return r.error();
        record_launch(entry, Clock::now(), std::optional<std::int64_t>());
        run_benchmark(*launch_, entry.id, entry.descriptor());
        if (IoResult r = finish(launch_->queue.receive(), Clock::now()); !r.ok()) return r.error();
      }
    }

    summary_.exec_time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started);
    if (!options_.fail_fast &&
        summary_.passed + summary_.failed + summary_.ignored + summary_.measured != summary_.total) {
      fatal_error("internal error: the run finished " +
                  std::to_string(summary_.passed + summary_.failed + summary_.ignored + summary_.measured) +
                  " of " + std::to_string(summary_.total) + " selected entries");
    }
    return listeners_.run_finished(summary_);
  }

 private:
  // Shuffles `entries`; with an earlier run's results, its failures stay first and
  // each part is shuffled on its own.
  static void shuffle_entries(std::vector<Entry>& entries, std::uint64_t seed, const LastResultsOrder* last) {
    std::vector<Entry> failed;
    std::vector<Entry> rest;
    for (const Entry& e : entries) {
      (last != nullptr && last->results.has_failed(e.descriptor().name) ? failed : rest).push_back(e);
    }
    entries.clear();
    append_shuffled(entries, failed, seed);
    append_shuffled(entries, rest, seed);
  }

  static void append_shuffled(std::vector<Entry>& to, const std::vector<Entry>& part, std::uint64_t seed) {
    std::vector<std::string_view> names;
    names.reserve(part.size());
    for (const Entry& e : part) names.push_back(e.descriptor().name);
    for (const std::size_t index : shuffled_order(names, seed)) to.push_back(part[index]);
  }

  bool failed_fast(const TestOutcome& outcome) const { return options_.fail_fast && is_failure(outcome); }

  // The hard time-out of `test` that the run loop itself enforces (its own, else the
  // run's): on threads, which cannot be stopped, so a test past it is given up (a
  // child process is stopped by its watcher, a worker by its slot).
  std::optional<std::chrono::nanoseconds> thread_limit(const TestDescriptor& test) const {
    if (launcher_->stops_timed_out_tests()) return std::nullopt;
    return test_timeout_limit(settings_.isolation.timeout, test.timeout_ms);
  }

  // Whether the run loop gives up tests past a hard time-out: some of `entries` have one.
  bool gives_up_tests(const std::vector<Entry>& entries) const {
    if (launcher_->stops_timed_out_tests()) return false;
    if (settings_.isolation.timeout) return true;
    for (const Entry& entry : entries) {
      if (entry.descriptor().timeout_ms != 0) return true;
    }
    return false;
  }

  // Which entry is taken next: in order, without groups; with them, a group's next
  // as soon as the group has room (and only then), else the next in no group.
  static EntrySchedule schedule_of(const std::vector<Entry>& entries) {
    bool any_group = false;
    for (const Entry& entry : entries) any_group = any_group || !entry.descriptor().group.empty();
    if (!any_group) return EntrySchedule::in_order(entries.size());
    std::vector<EntrySchedule::Member> members;
    members.reserve(entries.size());
    for (const Entry& entry : entries) {
      members.push_back(EntrySchedule::Member{entry.descriptor().group, entry.descriptor().group_at_once});
    }
    return EntrySchedule::with_groups(members);
  }

  // The next record, skipping those of tests already given up; nothing when `deadline` passed first.
  std::optional<FinishedTest> receive_until(std::optional<Clock::time_point> deadline) {
    for (;;) {
      std::optional<FinishedTest> received = deadline ? launch_->queue.receive_until(*deadline)
                                                      : std::optional<FinishedTest>(launch_->queue.receive());
      if (!received || given_up_.count(received->id) == 0) return received;
    }
  }

  // A test on a thread past the hard time-out fails with what it wrote so far. Its
  // thread is left running and never joined: the run ends without waiting for it.
  FinishedTest give_up(std::size_t id, const TestDescriptor& descriptor, RunningTest& running,
                       Clock::time_point launched_at) {
    given_up_.insert(id);
    running.thread.detach();
    const auto run_time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - launched_at);
    std::optional<std::chrono::nanoseconds> exec_time;
    if (options_.time_options) exec_time = run_time;
    return FinishedTest{
        id,
        descriptor,
        outcome::FailedWithMessage{test_timeout_message(settings_.isolation.timeout, descriptor.timeout_ms)},
        exec_time,
        running.output ? running.output->snapshot() : std::string(),
        run_time};
  }

  // After a fail-fast stop: child processes are stopped and their watchers joined;
  // tests on threads are neither waited for nor reported.
  static void abandon(std::optional<RunningTest>& test) {
    if (!test) return;
    if (test->process) {
      test->process->stop();
      test->thread.join();
    } else {
      test->thread.detach();
    }
  }

  IoResult run_one_at_a_time(std::vector<Entry>& entries) {
    // Each test's thread starts, runs and ends on this thread's processor, as on a
    // lane; this thread is let go again when the tests are done.
    std::shared_ptr<const CpuPlacement> placement;
    if (launcher_->runs_on_launching_processor() && !entries.empty()) {
      placement = std::make_shared<const CpuPlacement>(CpuPlacement::of_this_process());
      if (placement->spreads() && placement->keep_on_current_processor()) {
        launch_->release_to = placement;
      } else {
        placement = nullptr;
      }
    }
    if (!entries.empty()) lane_ = launcher_->open_lane(*launch_);
    IoResult result = run_each_in_turn(entries);
    if (placement) placement->release_current_thread();
    return result;
  }

  IoResult run_each_in_turn(std::vector<Entry>& entries) {
    for (Entry& entry : entries) {
      Clock::time_point launched_at;
      IoValue<std::optional<RunningTest>> started = start_here(entry, launched_at);
      if (auto* error = std::get_if<IoError>(&started)) return *error;
      FinishedTest finished = wait_here(entry, std::get<std::optional<RunningTest>>(started), launched_at);
      if (retries_on_ && is_failure(finished.outcome)) finished = retry_here(entry, std::move(finished));
      const IoValue<AfterTest> after = report(std::move(finished));
      if (auto* error = std::get_if<IoError>(&after)) return *error;
      if (std::get<AfterTest>(after) == AfterTest::Stopped) break;
    }
    return {};
  }

  // Waits for the record of a try of `entry`, launched on this thread at
  // `launched_at`; a try on a thread past the hard time-out is given up.
  FinishedTest wait_here(const Entry& entry, std::optional<RunningTest>& running,
                         Clock::time_point launched_at) {
    std::optional<Clock::time_point> deadline;
    if (const auto limit = thread_limit(entry.descriptor()); running && limit)
      deadline = launched_at + *limit;
    // A test's thread sends its record before it ends: without a deadline, waiting
    // for the end first wakes this thread once per test instead of twice.
    if (running && !deadline) running->thread.join();
    std::optional<FinishedTest> received = receive_until(deadline);
    FinishedTest finished =
        received ? std::move(*received) : give_up(entry.id, entry.descriptor(), *running, launched_at);
    if (received) finished.outcome = join_test(std::move(running), std::move(finished.outcome));
    return finished;
  }

  // Tests on threads, several at once, without a hard time-out that the loop must
  // enforce: they run on lanes.
  bool runs_on_lanes(const std::vector<Entry>& entries) const {
    return launcher_->runs_on_launching_processor() && !gives_up_tests(entries);
  }

  // Each lane is a thread of the runner kept on one processor: it takes the next
  // entry, starts the test's thread, joins it and hands the test's records to this
  // thread, which tells the listeners. A short test is started, run and reaped on
  // one processor without a lock; this thread takes the records in batches and
  // sleeps when there are none, waking for a record, a long-running warning or the
  // end of the run.
  IoResult run_on_lanes(std::vector<Entry>& entries) {
    const std::size_t lane_count = std::min(at_once_, entries.size());
    auto board = std::make_shared<LaneBoard>(schedule_of(entries), entries.size(), lane_count);
    auto placement = std::make_shared<const CpuPlacement>(CpuPlacement::of_this_process());
    const LaneRules rules{!options_.run_tests, options_.fail_fast, retries_on_, settings_.retries};
    std::vector<std::thread> lanes;
    lanes.reserve(lane_count);
    for (std::size_t lane = 0; lane < lane_count; ++lane) {
      // A lane's own launch settings: the records of its tests come back to it alone.
      std::shared_ptr<LaunchSettings> launch = testrun::make_launch_settings(options_, settings_.stack_size);
      auto body = [board, placement, lane, launch, rules, pool = stacks_, launcher = launcher_, &entries] {
        launch->stacks = pool.get();  // the lane keeps the pool alive while it may borrow from it
        if (placement->spreads() && placement->keep_on_lane_processor(lane)) launch->release_to = placement;
        // What the lane launches with (with worker processes, a worker of its own,
        // kept on the lane's processor).
        std::unique_ptr<LaneLauncher> lane_launcher = launcher->open_lane(*launch);
        // A test runs on its lane when no thread can be started for it.
        AlternateSignalStack signal_stack;
        run_lane(*board, lane, rules, launch, *lane_launcher, entries);
        lane_launcher.reset();
      };
      try {
        lanes.emplace_back(std::move(body));
      } catch (const std::system_error&) {
        break;  // as many lanes as could start
      }
    }
    if (lanes.empty()) return run_many(entries);  // no lane could start

    const LanesOutcome outcome = hear_lanes(*board, entries, lanes.size());
    // Lanes still running tests after a stop are left to them, as their threads would
    // be; their workers are stopped.
    board->stop();
    if (!outcome.all_ended) launcher_->stop_all();
    for (std::thread& lane : lanes) outcome.all_ended ? lane.join() : lane.detach();
    return outcome.result;
  }

  struct LanesOutcome {
    bool all_ended = false;
    IoResult result;
  };

  // What this thread knows of a lane's test in flight, for its long-running warning.
  struct LaneTest {
    std::size_t index = 0;
    Clock::time_point warn_at;
    bool in_flight = false;
    bool warned = false;
  };

  // Takes the lanes' records as they come and tells the listeners, until every lane
  // ended, or the run stopped and no lane reads the entries any more; records that
  // come after a stop are not reported.
  LanesOutcome hear_lanes(LaneBoard& board, std::vector<Entry>& entries, std::size_t lane_count) {
    std::vector<LaneTest> tests(lane_count);
    std::size_t ended = 0;
    bool stopped = false;
    IoResult error;
    auto fail = [&](IoResult failure) {
      if (error.ok()) error = std::move(failure);
      stopped = true;
      board.stop();
    };
    LaneRecordOrder in_order(lane_count);
    auto hear = [&](LaneRecord* record) {
      if (record->kind == LaneRecord::Kind::LaneEnded) {
        ++ended;
      } else if (!stopped) {
        hear_record(board, *record, entries, tests[record->lane], stopped, fail);
      }
      board.recycle(record);
    };
    for (;;) {
      bool heard_any = false;
      for (LaneRecord* record = board.take_records(); record != nullptr;) {
        LaneRecord* next = record->next;
        in_order.add(record, hear);
        record = next;
        heard_any = true;
      }
      if (ended == lane_count) return LanesOutcome{true, std::move(error)};
      if (stopped && board.none_launching()) {
        in_order.drop_held([&](LaneRecord* held) { board.recycle(held); });
        return LanesOutcome{false, std::move(error)};
      }
      const auto now = Clock::now();
      auto wake = now + std::max(settings_.long_running_after,
                                 std::chrono::nanoseconds(std::chrono::milliseconds(1)));
      for (LaneTest& test : tests) {
        if (!test.in_flight || test.warned) continue;
        if (test.warn_at > now) {
          wake = std::min(wake, test.warn_at);
          continue;
        }
        test.warned = true;
        if (stopped) continue;
        if (IoResult r = listeners_.test_running_long(entries[test.index].descriptor()); !r.ok()) {
          fail(std::move(r));
          continue;
        }
        listeners_.test_marked_running_long(entries[test.index].id, now);
      }
      // While records keep coming, a short nap gathers the next batch without a lane
      // having to wake this thread; once none came, it sleeps until woken.
      if (heard_any && wake > now + lane_nap) {
        std::this_thread::sleep_for(lane_nap);
      } else {
        board.sleep_until(wake);
      }
    }
  }

  // How long the run loop's thread lets the lanes' records gather while they keep coming.
  static constexpr std::chrono::microseconds lane_nap{200};

  // Tells the listeners of one record of a lane's test.
  template <typename Fail>
  void hear_record(LaneBoard& board, LaneRecord& record, std::vector<Entry>& entries, LaneTest& test,
                   bool& stopped, Fail& fail) {
    const Entry& entry = entries[record.index];
    if (record.kind == LaneRecord::Kind::Started) {
      if (IoResult r = listeners_.test_started(entry.descriptor()); !r.ok()) return fail(std::move(r));
      record_launch(entry, record.at, record.pid);
      test = LaneTest{record.index, record.at + settings_.long_running_after, true, false};
      return;
    }
    test.in_flight = false;
    FinishedTest finished = std::move(*record.finished);
    if (record.tries) finished = record.tries->last_try(std::move(finished), kept_tries_);
    const IoValue<AfterTest> after = report(std::move(finished), record.at);
    if (auto* failure = std::get_if<IoError>(&after)) return fail(*failure);
    if (std::get<AfterTest>(after) == AfterTest::Stopped) {
      stopped = true;
      board.stop();
    }
  }

  // What a lane needs of the run loop's settings: it reads nothing of the run loop,
  // which may have ended after a stop.
  struct LaneRules {
    bool force_ignore;
    bool fail_fast;
    bool retries_on;
    std::size_t run_retries;
  };

  // Runs entries until none is left or the run stops. `launch` and the stacks it
  // borrows from belong to the lane; the entries are read only between
  // begin_launch and end_launch, which a stop waits for.
  static void run_lane(LaneBoard& board, std::size_t lane_number, const LaneRules& rules,
                       const std::shared_ptr<LaunchSettings>& launch, LaneLauncher& lane,
                       const std::vector<Entry>& entries) {
    LaneRecord* spare = nullptr;
    // A test on a worker runs to its end within launch_test, on the lane's own copy
    // of its descriptor: after a stop the run loop does not wait for it (its worker
    // is stopped). Elsewhere the loop waits until the test's thread has started.
    const bool on_worker = lane.runs_to_end();
    std::optional<TestDescriptor> own_copy;
    for (;;) {
      if (!board.begin_launch()) break;
      const std::optional<LaneBoard::Taken> taken = board.take_next();
      if (!taken) {
        board.end_launch();
        break;
      }
      const std::size_t index = taken->index;
      const Entry& entry = entries[index];
      const std::size_t id = entry.id;
      const std::size_t retries = rules.retries_on ? retries_of(entry.descriptor(), rules.run_retries) : 0;
      LaneRecord* started = board.record_for(lane_number, spare);
      started->kind = LaneRecord::Kind::Started;
      started->lane = lane_number;
      started->index = index;
      started->ticket = taken->ticket;
      started->pid = lane.next_pid();
      started->at = Clock::now();
      board.post(started);
      if (on_worker) {
        own_copy = entry.descriptor();
        board.end_launch();
      }
      std::optional<RunningTest> running =
          launch_test(lane, launch, rules.force_ignore, id, on_worker ? *own_copy : entry.descriptor());
      if (!on_worker) board.end_launch();
      // The test sends its record before its thread ends: joining first takes one wake-up.
      if (running) running->thread.join();
      FinishedTest finished = launch->queue.receive();
      finished.outcome = join_test(std::move(running), std::move(finished.outcome));
      LaneRecord* ended = board.record_for(lane_number, spare);
      if (retries != 0 && is_failure(finished.outcome))
        ended->tries = retry_on_lane(board, launch, lane, retries, finished);
      ended->at = Clock::now();
      board.ended_in_group(index);
      const bool stops_run = rules.fail_fast && is_failure(finished.outcome);
      ended->kind = LaneRecord::Kind::Finished;
      ended->lane = lane_number;
      ended->index = index;
      ended->finished.emplace(std::move(finished));
      board.post(ended);
      if (stops_run) board.stop();  // the run loop's thread stops at this record
    }
    LaneRecord* last = board.record_for(lane_number, spare);
    last->kind = LaneRecord::Kind::LaneEnded;
    last->lane = lane_number;
    LaneBoard::drop_records(spare);
    board.post(last);
  }

  struct Deadline {
    std::size_t id;
    TestDescriptor descriptor;
    Clock::time_point at;
  };

  IoResult run_many(std::vector<Entry>& entries) {
    std::map<std::size_t, std::optional<RunningTest>> running;
    std::deque<Deadline> warnings;
    // Tests the loop gives up at a hard time-out, by when they are due; `at` is their launch.
    std::multimap<Clock::time_point, Deadline> timeouts;
    EntrySchedule schedule = schedule_of(entries);
    std::map<std::size_t, std::size_t> grouped;  // with groups: each running test's entry
    std::size_t pending = 0;
    if (!lane_ && !entries.empty()) lane_ = launcher_->open_lane(*launch_);
    while (pending > 0 || !schedule.all_taken()) {
      while (pending < at_once_) {
        const std::optional<std::size_t> index = schedule.take();
        if (!index) break;
        Entry& entry = entries[*index];
        if (schedule.has_groups()) grouped.emplace(entry.id, *index);
        Clock::time_point launched_at;
        IoValue<std::optional<RunningTest>> started = start_here(entry, launched_at);
        if (auto* error = std::get_if<IoError>(&started)) return *error;
        running.emplace(entry.id, std::move(std::get<std::optional<RunningTest>>(started)));
        warnings.push_back(
            Deadline{entry.id, entry.descriptor(), launched_at + settings_.long_running_after});
        if (const auto limit = thread_limit(entry.descriptor())) {
          timeouts.emplace(launched_at + *limit, Deadline{entry.id, entry.descriptor(), launched_at});
        }
        ++pending;
      }
      std::optional<FinishedTest> finished;
      while (!finished) {
        std::optional<Clock::time_point> wake;
        if (!warnings.empty()) wake = warnings.front().at;
        if (!timeouts.empty()) {
          const auto due = timeouts.begin()->first;
          if (!wake || due < *wake) wake = due;
        }
        finished = receive_until(wake);
        const auto now = Clock::now();
        while (!warnings.empty() && warnings.front().at <= now) {
          if (running.count(warnings.front().id) != 0) {
            if (IoResult r = listeners_.test_running_long(warnings.front().descriptor); !r.ok()) return r;
            listeners_.test_marked_running_long(warnings.front().id, now);
          }
          warnings.pop_front();
        }
        while (!finished && !timeouts.empty() && timeouts.begin()->first <= now) {
          const Deadline due = timeouts.begin()->second;
          timeouts.erase(timeouts.begin());
          auto late = running.find(due.id);
          if (late == running.end() || !late->second) continue;
          finished = give_up(due.id, due.descriptor, *late->second, due.at);
          running.erase(late);
        }
      }
      auto found = running.find(finished->id);
      std::optional<RunningTest> thread;
      if (found != running.end()) {
        thread = std::move(found->second);
        running.erase(found);
      }
      finished->outcome = join_test(std::move(thread), std::move(finished->outcome));
      if (retries_on_ && (is_failure(finished->outcome) || finished->id >= first_try_id_)) {
        if (launched_again(*finished, running, timeouts)) continue;  // the try takes the test's place
      }
      --pending;
      if (auto taken = grouped.find(finished->id); taken != grouped.end()) {
        schedule.finished(taken->second);
        grouped.erase(taken);
      }
      const IoValue<AfterTest> after = report(std::move(*finished));
      if (auto* error = std::get_if<IoError>(&after)) return *error;
      if (std::get<AfterTest>(after) == AfterTest::Stopped) {
        // Tests still running are neither waited for nor reported; they share the
        // launch settings (and the queue they send to) until they end. Test
        // processes are stopped.
        for (auto& [id, test] : running) abandon(test);
        break;
      }
    }
    return {};
  }

  // Whether any test may run again after failing; and the first id of the tries
  // after the first, which get ids of their own where a try may be given up: the
  // record of a try given up is then never taken for a later try's.
  void note_retries(const std::vector<TestDescriptor>& selected) {
    first_try_id_ = next_try_id_ = selected.size();
    retries_on_ = settings_.retries != 0;
    for (const TestDescriptor& d : selected) retries_on_ = retries_on_ || d.retries.value_or(0) != 0;
    summary_.retries_on = retries_on_;
  }

  std::size_t retries_for(const TestDescriptor& descriptor) const {
    return retries_on_ ? retries_of(descriptor, settings_.retries) : 0;
  }

  // Runs a failed entry again on this thread, in a fresh process or worker where
  // tests run in one, while its tries fail and tries are left. The result is the
  // test's record, under the entry's id.
  [[gnu::cold]] FinishedTest retry_here(const Entry& entry, FinishedTest finished) {
    TestTryRecord tries(retries_for(entry.descriptor()));
    while (tries.runs_again(finished)) {
      lane_->renew_process(*launch_);
      const Entry again{next_try_id_++, entry.test};
      const auto launched_at = Clock::now();
      std::optional<RunningTest> running = launch_test(*lane_, launch_, false, again.id, again.descriptor());
      finished = wait_here(again, running, launched_at);
    }
    finished.id = entry.id;
    return tries.last_try(std::move(finished), kept_tries_);
  }

  // A failed test's tries after the first on a lane, while tries are left and the
  // run goes on (a record that comes after a stop is not reported); `finished`
  // becomes the last try's record, and the answer holds the tries before it. It
  // reads nothing of the run loop, which may have ended after a stop: each try runs
  // on the record's copy of the descriptor.
  [[gnu::cold]] static TestTryRecord retry_on_lane(LaneBoard& board,
                                                   const std::shared_ptr<LaunchSettings>& launch,
                                                   LaneLauncher& lane, std::size_t retries,
                                                   FinishedTest& finished) {
    TestTryRecord tries(retries);
    const TestDescriptor descriptor = finished.descriptor;
    const std::size_t id = finished.id;
    const bool on_worker = lane.runs_to_end();
    for (;;) {
      if (board.stopping() || !tries.runs_again(finished)) return tries;
      // As for a first try: after a stop the loop waits for the thread's start.
      if (!on_worker && !board.begin_launch()) return tries;
      lane.renew_process(*launch);
      std::optional<RunningTest> running = launch_test(lane, launch, false, id, descriptor);
      if (!on_worker) board.end_launch();
      if (running) running->thread.join();
      finished = launch->queue.receive();
      finished.outcome = join_test(std::move(running), std::move(finished.outcome));
    }
  }

  // A test's try has ended while others run: a failed one with tries left is
  // launched again at once, under a try id of its own, and the answer is true. Else
  // `finished` becomes the test's record, under its entry's id.
  [[gnu::cold]] bool launched_again(FinishedTest& finished,
                                    std::map<std::size_t, std::optional<RunningTest>>& running,
                                    std::multimap<Clock::time_point, Deadline>& timeouts) {
    std::size_t entry_id = finished.id;
    TestTryRecord tries(retries_for(finished.descriptor));
    if (auto found = retried_.find(finished.id); found != retried_.end()) {
      entry_id = found->second.entry_id;
      tries = std::move(found->second.tries);
      retried_.erase(found);
    }
    if (!tries.runs_again(finished)) {
      finished.id = entry_id;
      finished = tries.last_try(std::move(finished), kept_tries_);
      return false;
    }
    const Entry again{next_try_id_++, &finished.descriptor};
    lane_->renew_process(*launch_);
    const auto launched_at = Clock::now();
    running.emplace(again.id, launch_test(*lane_, launch_, false, again.id, again.descriptor()));
    if (const auto limit = thread_limit(again.descriptor()))
      timeouts.emplace(launched_at + *limit, Deadline{again.id, again.descriptor(), launched_at});
    retried_.emplace(again.id, RetriedTest{entry_id, std::move(tries)});
    return true;
  }

  // Tells the listeners that `entry` starts, launches it on this thread's lane at
  // `launched_at` and records the launch: the child's pid names the test's process in
  // the trace, with process isolation, and the worker's with worker processes. The
  // error is the first output error of the start.
  IoValue<std::optional<RunningTest>> start_here(const Entry& entry, Clock::time_point& launched_at) {
    if (IoResult r = listeners_.test_started(entry.descriptor()); !r.ok()) return r.error();
    launched_at = Clock::now();
    std::optional<std::int64_t> pid = lane_->next_pid();
    std::optional<RunningTest> running =
        launch_test(*lane_, launch_, !options_.run_tests, entry.id, entry.descriptor());
    if (running && running->process && running->process->child_pid() > 0) pid = running->process->child_pid();
    record_launch(entry, launched_at, pid);
    return running;
  }

  // What became of the run once a test was reported.
  enum class AfterTest { GoesOn, Stopped };

  // Reports a finished test (the records, the reports, the count); a failure under
  // fail-fast then stops the run. The error is the first output error met.
  // A record taken on a lane was taken at `ended_at`, else now.
  IoValue<AfterTest> report(FinishedTest finished, std::optional<Clock::time_point> ended_at = std::nullopt) {
    const bool stop = failed_fast(finished.outcome);
    if (IoResult r = finish(std::move(finished), ended_at.value_or(Clock::now())); !r.ok()) return r.error();
    if (!stop) return AfterTest::GoesOn;
    stop_early();
    return AfterTest::Stopped;
  }

  void record_launch(const Entry& entry, Clock::time_point at, std::optional<std::int64_t> pid) {
    listeners_.test_launched(entry.id, entry.descriptor(), pid, at);
  }

  void stop_early() {
    stopped_early_ = true;
    listeners_.run_stopped_early(Clock::now());
  }

  // The records (timeline, log line), the reports, then the count.
  IoResult finish(FinishedTest finished, Clock::time_point ended_at) {
    if (IoResult r = listeners_.test_ended(finished, ended_at); !r.ok()) return r;
    if (IoResult r = listeners_.test_finished(finished, summary_); !r.ok()) return r;
    count(summary_, std::move(finished), keeps_outputs_);
    return {};
  }

  const RunnerOptions& options_;
  RunListener& listeners_;
  const bool keeps_outputs_;  // whether any listener reads the summary's outputs
  const RunSettings& settings_;
  // Stacks for the tests in flight (and one whose thread is being joined); a
  // detached thread keeps its stack. Lanes left running share it.
  std::shared_ptr<StackPool> stacks_;
  std::shared_ptr<TestLauncher> launcher_;
  std::shared_ptr<LaunchSettings> launch_;
  // What this thread launches with, once it launches tests.
  std::unique_ptr<LaneLauncher> lane_;
  RunSummary summary_;
  bool stopped_early_ = false;
  std::size_t at_once_ = settings_.thread_count;  // the most tests run at once
  std::set<std::size_t> given_up_;                // tests past the hard time-out on threads
  bool retries_on_ = false;                       // whether any test may run again after failing
  std::size_t first_try_id_ = 0;                  // the ids of tries after the first start here
  std::size_t next_try_id_ = 0;
  // The tries running again while others run, by their try id.
  struct RetriedTest {
    std::size_t entry_id;
    TestTryRecord tries;
  };
  std::map<std::size_t, RetriedTest> retried_;
  KeptTries kept_tries_;  // what the records of tests that ran again point at
};

}  // namespace

IoValue<bool> run_tests(const RunnerOptions& options, std::span<const TestDescriptor> registry,
                        RunListener& listeners, const RunSettings& settings) {
  RunLoop loop(options, listeners, settings);
  return loop.run(registry);
}

}  // namespace testrun
