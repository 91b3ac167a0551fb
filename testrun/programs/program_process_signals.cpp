#include "testrun/programs/program_process_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "testrun/programs/program_process_registry.h"

namespace testrun {
namespace {

constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};

[[noreturn]] void end_by(int signal_number) {
  end_every_program_process();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal_number);
  _exit(128 + signal_number);  // not reached: the signal's default ends the process
}

}  // namespace

void end_program_processes_on_signals() {
  sigset_t waited;
  sigemptyset(&waited);
  for (const int signal_number : ending_signals) sigaddset(&waited, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &waited, nullptr);
  std::thread([waited] {
    int signal_number = 0;
    while (::sigwait(&waited, &signal_number) != 0) {
    }
    end_by(signal_number);
  }).detach();
}

}  // namespace testrun
