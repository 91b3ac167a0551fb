#pragma once
// IWYU pragma: private
// ChildWatch: the one wait loop over a child the runner started, a test process or a
// worker. Each wait polls the pipes its caller reads and the child's end descriptor,
// for at most as long as the time-out leaves (and, for a spawner's child, until the
// next check that the spawner has not failed). Past the time-out the child gets
// SIGTERM, and SIGKILL a grace later.

#include <poll.h>

#include <chrono>
#include <initializer_list>
#include <optional>

#include "testrun/isolation/started_process.h"

namespace testrun {

class ChildWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // How one wait ended.
  struct Woke {
    int ready = 0;       // what poll() answered: the descriptors ready, 0 when none, -1 on an error
    bool ended = false;  // the child's end descriptor was ready
  };

  // Watches `child` (which outlives the watch) until `deadline`, if any.
  ChildWatch(StartedProcess& child, std::optional<Clock::time_point> deadline)
      : child_(child), deadline_(deadline) {}

  // The child's end descriptor; -1 when the system gives none.
  int end_descriptor() const { return child_.end_descriptor(); }

  // The most pipes one wait polls beside the child's end.
  static constexpr nfds_t most_pipes = 3;

  // Waits until one of `pipes` (negative ones are left out) or the child's end is
  // ready, or the wait is over; calls `readable(fd)` for each ready pipe, in the
  // order given.
  template <class Readable>
  Woke wait(std::initializer_list<int> pipes, Readable&& readable) {
    pollfd polled[most_pipes + 1];
    nfds_t count = 0;
    const int end = child_.end_descriptor();
    for (const int fd : pipes) {
      if (fd >= 0 && count < most_pipes) polled[count++] = pollfd{fd, POLLIN, 0};
    }
    if (end >= 0) polled[count++] = pollfd{end, POLLIN, 0};
    Woke woke;
    woke.ready = ::poll(polled, count, wait_ms());
    for (nfds_t i = 0; woke.ready > 0 && i < count; ++i) {
      if (polled[i].revents == 0) continue;
      if (polled[i].fd == end) {
        woke.ended = true;
      } else {
        readable(polled[i].fd);
      }
    }
    return woke;
  }

  // After a wait: on a quiet wait, stops a spawner that has failed (it never reports
  // the end, and stopping it ends the wait); past the time-out, sends SIGTERM the
  // first time and SIGKILL once the grace is over.
  void after(const Woke& woke);

  // Sends the child SIGKILL (once); from then on its end is waited for with no
  // time-out.
  void kill();

  // Whether the time-out has passed (and the child was sent SIGTERM).
  bool timed_out() const { return timed_out_; }

 private:
  int wait_ms() const;

  StartedProcess& child_;
  std::optional<Clock::time_point> deadline_;
  bool timed_out_ = false;
  bool killed_ = false;
};

}  // namespace testrun
