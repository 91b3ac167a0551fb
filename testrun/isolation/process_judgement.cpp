/*
 * Turns the facts gathered about a child's end into one test outcome. The checks run from the most
 * specific cause to the most general, and the first that applies decides the message. Only a child
 * that passes them all has its result handed to judge_test, where the descriptor and the time
 * options come into play.
 */
#include "testrun/isolation/process_judgement.h"

#include <sys/wait.h>

#include <csignal>
#include <string_view>

namespace testrun {
namespace {

std::string_view signal_name(int signal_number) {
  switch (signal_number) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGILL:
      return "SIGILL";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGKILL:
      return "SIGKILL";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGALRM:
      return "SIGALRM";
    case SIGTERM:
      return "SIGTERM";
    case SIGXCPU:
      return "SIGXCPU";
    case SIGXFSZ:
      return "SIGXFSZ";
    case SIGSYS:
      return "SIGSYS";
    // An empty name makes signal_description leave out the parentheses.
    default:
      return {};
  }
}

}  // namespace

std::string signal_description(int signal_number) {
  std::string text = std::to_string(signal_number);
  const std::string_view name = signal_name(signal_number);
  if (!name.empty()) {
    text += " (";
    text += name;
    text += ')';
  }
  return text;
}

TestOutcome judge_test_process(const TestDescriptor& descriptor, const ProcessEnd& end,
                               const std::optional<TimeOptions>& time_options) {
  // Comes before the signal check: a child stopped for its time-out may well have died of SIGTERM
  // or SIGKILL, and the time-out is the more useful reason.
  if (end.timeout) return outcome::FailedWithMessage{*end.timeout};
  // Decided before the wait status is read, since its default of 0 would look like a normal exit.
  if (end.lost) {
    std::string message =
        "test process lost: the spawner that started it ended or stopped while the test ran";
    if (end.ran_again) message += ", also when the test ran again";
    return outcome::FailedWithMessage{std::move(message)};
  }
  if (end.reported_more_than_once) {
    return outcome::FailedWithMessage{"test process reported a result more than once"};
  }
  const int status = end.wait_status;
  if (WIFSIGNALED(status)) {
    return outcome::FailedWithMessage{"test process ended by signal " + signal_description(WTERMSIG(status))};
  }
  // A status that is neither a signal nor an exit becomes -1 and so fails below.
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (exit_status != 0) {
    // A child that reports a pass and then exits with 3 still fails, with "exited with status 3
    // after reporting a result".
    const std::string when = end.result ? " after reporting a result" : " before reporting a result";
    return outcome::FailedWithMessage{"test process exited with status " + std::to_string(exit_status) +
                                      when};
  }
  // Tested before the missing result, so that undecodable bytes are not described as no report at
  // all.
  if (end.result_unreadable) return outcome::FailedWithMessage{"test process reported an unreadable result"};
  if (!end.result)
    return outcome::FailedWithMessage{"test process exited with status 0 before reporting a result"};
  const std::optional<std::chrono::nanoseconds> exec_time =
      time_options ? std::optional(end.result->exec_time) : std::nullopt;
  return judge_test(descriptor, end.result->failure, exec_time, time_options);
}

}  // namespace testrun
