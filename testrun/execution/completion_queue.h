#pragma once
// IWYU pragma: private
// The completion queue: many test threads send FinishedTest records, the run loop
// alone receives them, waiting without limit or until a deadline.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "testrun/core/outcome.h"

namespace testrun {

class CompletionQueue {
 public:
  using Clock = std::chrono::steady_clock;

  void send(FinishedTest finished) {
    {
      std::lock_guard lock(mutex_);
      records_.push_back(std::move(finished));
    }
    arrived_.notify_one();
  }

  // Waits until a record arrives.
  FinishedTest receive() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return !records_.empty(); });
    return take_front();
  }

  // Waits until a record arrives or `deadline` passes; nothing when the deadline passed first.
  std::optional<FinishedTest> receive_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_until(lock, deadline, [&] { return !records_.empty(); })) return std::nullopt;
    return take_front();
  }

 private:
  FinishedTest take_front() {
    FinishedTest front = std::move(records_.front());
    records_.pop_front();
    return front;
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<FinishedTest> records_;
};

}  // namespace testrun
