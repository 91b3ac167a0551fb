#pragma once
// IWYU pragma: private
// What the lanes of a run on several threads share with the run loop's own thread:
// the next entry to take (the schedule, which keeps a group's tests within its
// bound), the tests in flight (for long-running warnings), and whether to stop. A lane may outlive the run
// loop (after a fail-fast stop it is left to finish its test): it owns a share of the board and touches
// nothing of the run loop once the board is closed.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "testrun/core/descriptor.h"
#include "testrun/core/io_result.h"
#include "testrun/run/entry_schedule.h"

namespace testrun {

struct LaneBoard {
  using Clock = std::chrono::steady_clock;

  struct InFlight {
    std::size_t id;
    const TestDescriptor* descriptor;  // in the run loop's entry list, read only while the board is open
    Clock::time_point warn_at;
    bool warned = false;
  };

  std::mutex mutex;
  // Wakes the run loop's thread: a lane ended, the run stops, or a lane finished launching.
  std::condition_variable changed;
  // Wakes lanes waiting for room in a group: a test of a group ended, or the run stops.
  std::condition_variable room;
  EntrySchedule schedule;     // which entry is taken next
  std::size_t lanes = 0;      // lanes not yet ended
  std::size_t launching = 0;  // lanes between taking an entry and its thread's start (not on workers)
  bool stop = false;          // a fail-fast stop or an output error: take no more entries
  bool closed = false;        // the run loop has moved on: lanes only end their tests
  IoResult error;             // the first output error
  std::vector<InFlight> in_flight;

  void fail(IoResult failure) {
    if (error.ok()) error = std::move(failure);
    stop = true;
    changed.notify_one();
    room.notify_all();
  }

  void forget(std::size_t id) {
    for (auto it = in_flight.begin(); it != in_flight.end(); ++it) {
      if (it->id == id) {
        in_flight.erase(it);
        return;
      }
    }
  }
};

}  // namespace testrun
