#pragma once
// IWYU pragma: private
// While an EndProgramsOnSignals lives, the signals that ask a program to end
// (SIGTERM, SIGINT, SIGHUP) end the programs it started first. They are blocked in
// the thread that makes it, and so in every thread that thread starts afterwards
// (make it before starting any), and a thread of its own waits for them: on one, it
// kills every recorded program group, removes every recorded worker folder, and
// ends this process by the same signal, as the signal alone would have. Started
// programs get their signals back to the default, unblocked. When it goes, the
// signals are unblocked again, and one that came meanwhile takes its usual effect.

#include <pthread.h>

#include <csignal>
#include <thread>

#include "testrun/core/owned_fd.h"

namespace testrun {

class EndProgramsOnSignals {
 public:
  EndProgramsOnSignals();
  EndProgramsOnSignals(const EndProgramsOnSignals&) = delete;
  EndProgramsOnSignals& operator=(const EndProgramsOnSignals&) = delete;
  ~EndProgramsOnSignals();

 private:
  sigset_t previous_mask_{};
  OwnedFd signals_;  // a signalfd of the blocked signals
  OwnedFd stop_;     // an eventfd that ends the waiting thread
  std::thread waiter_;
};

}  // namespace testrun
