/*
 * Routes the ending signals to a thread that polls a signalfd and an eventfd. A signal leads to
 * end_by, which does not return; a write to the eventfd by the destructor lets the thread finish
 * and be joined.
 */
#include "testrun/programs/program_process_signals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "testrun/programs/program_process_registry.h"

namespace testrun {
namespace {

constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};

[[noreturn]] void end_by(int signal_number) {
  // Comes before the raise, since nothing in this process runs after that.
  end_every_program_process();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // This thread inherited the blocked mask, under which the raised signal would only stay pending.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
  _exit(128 + signal_number);  // not reached: the signal's default ends the process
}

// Waits for one of the signals, or for `stop`.
void wait_for_signals(int signals, int stop) {
  while (true) {
    pollfd watched[2] = {{signals, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the signals: one that arrives together with the stop is left unread, still
    // pending when the destructor restores the mask.
    if (watched[1].revents != 0) return;
    signalfd_siginfo info{};
    if (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      end_by(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace

EndProgramsOnSignals::EndProgramsOnSignals() {
  // The mask must be set before the thread starts, because a new thread copies its creator's mask.
  sigset_t waited;
  sigemptyset(&waited);
  for (const int signal_number : ending_signals) sigaddset(&waited, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &waited, &previous_mask_);
  signals_.reset(::signalfd(-1, &waited, SFD_CLOEXEC));
  stop_.reset(::eventfd(0, EFD_CLOEXEC));
  // Without them the signals keep their usual effect.
  if (!signals_ || !stop_) {
    ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    return;
  }
  // The thread holds bare descriptor numbers, so it must be joined before signals_ and stop_ close
  // them.
  waiter_ = std::thread([signals = signals_.get(), stop = stop_.get()] { wait_for_signals(signals, stop); });
}

EndProgramsOnSignals::~EndProgramsOnSignals() {
  // No thread means the constructor gave up and has already restored the mask.
  if (!waiter_.joinable()) return;
  const std::uint64_t one = 1;
  static_cast<void>(::write(stop_.get(), &one, sizeof one));
  waiter_.join();
  ::pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

}  // namespace testrun
