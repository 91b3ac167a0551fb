#pragma once
// IWYU pragma: private
// What the lanes of a run on several threads share with the run loop's own thread:
// the next entry to take, the lanes' records of their tests on their way to the run
// loop's thread (which alone tells the listeners), and whether to stop. A lane may
// outlive the run loop (after a fail-fast stop it is left to finish its test): it
// owns a share of the board and touches nothing of the run loop once the board is
// closed.
//
// On a test's path nothing is locked: without groups an entry is taken by an atomic
// counter, and a record is pushed onto a lock-free list that the run loop's thread
// takes whole. Records are recycled through each lane's own free list, so a lane
// allocates only while the run loop's thread lags behind it. The run loop's thread
// is woken (under the wake mutex) only when it said it sleeps. With groups, taking
// an entry and a group test's end go through the schedule under `group_mutex`.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "testrun/core/outcome.h"
#include "testrun/run/entry_schedule.h"
#include "testrun/run/test_tries.h"

namespace testrun {

// One record a lane hands to the run loop's thread.
struct LaneRecord {
  using Clock = std::chrono::steady_clock;
  enum class Kind { Started, Finished, LaneEnded };

  Kind kind = Kind::Started;
  std::size_t lane = 0;
  std::size_t index = 0;   // the entry's place in the run loop's list
  std::size_t ticket = 0;  // Started: the test's place in the order the lanes took tests
  // Started: when the test was launched; Finished: when its record came back.
  Clock::time_point at;
  // Started: the process the test runs in when not this one.
  std::optional<std::int64_t> pid;
  // Finished: the test's last try, and the tries before it when it ran again.
  std::optional<FinishedTest> finished;
  std::optional<TestTryRecord> tries;
  LaneRecord* next = nullptr;
};

class LaneBoard {
 public:
  using Clock = LaneRecord::Clock;

  LaneBoard(EntrySchedule schedule, std::size_t entry_count, std::size_t lane_count)
      : schedule_(std::move(schedule)), entry_count_(entry_count), spare_(lane_count) {}
  LaneBoard(const LaneBoard&) = delete;
  LaneBoard& operator=(const LaneBoard&) = delete;
  ~LaneBoard() {
    delete_list(inbox_.exchange(nullptr));
    for (Spare& spare : spare_) delete_list(spare.list.exchange(nullptr));
  }

  // --- the lanes' side

  // An entry taken, and its place in the order the lanes took entries.
  struct Taken {
    std::size_t index;
    std::size_t ticket;
  };

  // The next entry for a lane, once there is one it may run: with groups, a lane
  // whose next entries all wait for room in their groups waits for a group's test
  // to end. Nothing once every entry was taken or the run stops.
  std::optional<Taken> take_next() {
    if (!schedule_.has_groups()) {
      if (stopping()) return std::nullopt;
      const std::size_t index = next_index_.fetch_add(1, std::memory_order_relaxed);
      if (index >= entry_count_) return std::nullopt;
      return Taken{index, index};
    }
    std::unique_lock lock(group_mutex_);
    for (;;) {
      if (stopping()) return std::nullopt;
      if (std::optional<std::size_t> index = schedule_.take()) return Taken{*index, groups_taken_++};
      if (schedule_.all_taken()) return std::nullopt;
      room_.wait(lock);
    }
  }

  // The lane's test of entry `index` ended: its group has room for the next.
  void ended_in_group(std::size_t index) {
    if (!schedule_.has_groups()) return;
    {
      std::lock_guard lock(group_mutex_);
      schedule_.finished(index);
    }
    room_.notify_all();
  }

  // A lane is about to read the run loop's entries (or start a test's thread from
  // them): the answer is false when the run stops, and then it must not. A lane
  // that was let in calls end_launch once it no longer reads them.
  bool begin_launch() {
    launching_.fetch_add(1, std::memory_order_seq_cst);
    if (!stopping()) return true;
    end_launch();
    return false;
  }
  void end_launch() {
    launching_.fetch_sub(1, std::memory_order_seq_cst);
    if (stopping()) wake_run_loop();
  }

  // A record for lane `lane` to fill: a recycled one when the run loop has handed
  // one back. `own` holds the lane's recycled records between calls.
  LaneRecord* record_for(std::size_t lane, LaneRecord*& own) {
    if (own == nullptr) own = spare_[lane].list.exchange(nullptr, std::memory_order_acquire);
    if (own == nullptr) return new LaneRecord;
    LaneRecord* record = own;
    own = own->next;
    record->next = nullptr;
    return record;
  }

  // Frees the lane's recycled records when it ends.
  static void drop_records(LaneRecord*& own) { delete_list(std::exchange(own, nullptr)); }

  // Hands `record` to the run loop's thread, waking it if it sleeps.
  void post(LaneRecord* record) {
    LaneRecord* head = inbox_.load(std::memory_order_relaxed);
    do {
      record->next = head;
    } while (
        !inbox_.compare_exchange_weak(head, record, std::memory_order_seq_cst, std::memory_order_relaxed));
    wake_run_loop();
  }

  // Stops the run: lanes take no more entries.
  void stop() {
    stop_.store(true, std::memory_order_seq_cst);
    if (schedule_.has_groups()) {
      std::lock_guard lock(group_mutex_);
      room_.notify_all();
    }
  }
  bool stopping() const { return stop_.load(std::memory_order_seq_cst); }

  // --- the run loop's side

  // Every record posted so far, in the order they were posted; null when none.
  LaneRecord* take_records() {
    LaneRecord* list = inbox_.exchange(nullptr, std::memory_order_seq_cst);
    LaneRecord* in_order = nullptr;
    while (list != nullptr) {
      LaneRecord* next = list->next;
      list->next = in_order;
      in_order = list;
      list = next;
    }
    return in_order;
  }

  // Gives a record read to the run loop back to the lane that posted it.
  void recycle(LaneRecord* record) {
    record->finished.reset();
    record->tries.reset();
    std::atomic<LaneRecord*>& list = spare_[record->lane].list;
    LaneRecord* head = list.load(std::memory_order_relaxed);
    do {
      record->next = head;
    } while (!list.compare_exchange_weak(head, record, std::memory_order_release, std::memory_order_relaxed));
  }

  // Sleeps until a record is posted, the last lane launching after a stop ends its
  // launch, or `until`.
  void sleep_until(Clock::time_point until) {
    sleeping_.store(true, std::memory_order_seq_cst);
    if (inbox_.load(std::memory_order_seq_cst) == nullptr && !(stopping() && none_launching())) {
      std::unique_lock lock(wake_mutex_);
      wake_.wait_until(lock, until, [this] { return !sleeping_.load(std::memory_order_seq_cst); });
    }
    sleeping_.store(false, std::memory_order_seq_cst);
  }

  // Whether every lane let in by begin_launch has ended its launch.
  bool none_launching() const { return launching_.load(std::memory_order_seq_cst) == 0; }

 private:
  struct Spare {
    std::atomic<LaneRecord*> list{nullptr};
  };

  static void delete_list(LaneRecord* list) {
    while (list != nullptr) delete std::exchange(list, list->next);
  }

  void wake_run_loop() {
    if (!sleeping_.load(std::memory_order_seq_cst) || !sleeping_.exchange(false, std::memory_order_seq_cst))
      return;
    std::lock_guard lock(wake_mutex_);
    wake_.notify_one();
  }

  EntrySchedule schedule_;  // with groups; read under group_mutex_
  std::mutex group_mutex_;
  // Wakes lanes waiting for room in a group: a test of a group ended, or the run stops.
  std::condition_variable room_;
  std::size_t groups_taken_ = 0;  // with groups: entries taken so far, under group_mutex_
  const std::size_t entry_count_;
  std::atomic<std::size_t> next_index_{0};   // without groups: the next entry to take
  std::atomic<std::size_t> launching_{0};    // lanes reading the entries or starting a test's thread
  std::atomic<bool> stop_{false};            // a fail-fast stop or an output error: take no more entries
  std::atomic<LaneRecord*> inbox_{nullptr};  // newest first
  std::vector<Spare> spare_;                 // per lane: records handed back by the run loop
  std::atomic<bool> sleeping_{false};        // the run loop's thread sleeps (or is about to)
  std::mutex wake_mutex_;
  std::condition_variable wake_;
};

}  // namespace testrun
