/*
 * Builds the text of a failure report and passes it in one call to the calling thread's standard
 * error, with the backtrace hint appended to the first report. An atomic flag shared by the whole
 * process decides whether the hint is still due, and callers can set it beforehand to suppress the
 * hint.
 */
#include "testrun/check/failure_report.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "testrun/core/thread_name.h"
#include "testrun/core/thread_output.h"

namespace testrun {
namespace {

long os_thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

std::atomic<bool> hint_written{false};

}  // namespace

const std::string_view backtrace_hint =
    "note: this build records no backtrace; setting `TESTRUN_BACKTRACE` changes nothing\n";

bool backtrace_hint_written() { return hint_written.load(); }

void mark_backtrace_hint_written() { hint_written.store(true); }

std::string failure_report_text(std::string_view thread_name, long os_thread_id, std::string_view message,
                                SourcePosition position) {
  std::string text = "\nthread '";
  text += thread_name;
  text += "' (";
  text += std::to_string(os_thread_id);
  text += ") panicked at ";
  text += position.file;
  text += ':';
  text += std::to_string(position.line);
  text += ':';
  text += std::to_string(position.column);
  text += ":\n";
  text += message;
  text += '\n';
  return text;
}

void write_failure_report(std::string_view message, SourcePosition position) {
  std::string text = failure_report_text(current_thread_name(), os_thread_id(), message, position);
  // The exchange sets the flag and returns its old value in one step, so when two threads fail
  // together just one of them sees false and appends the hint.
  if (!hint_written.exchange(true)) text += backtrace_hint;
  // Straight into the test's capture: a test may have left std::cerr failed.
  write_standard_error(text);
}

}  // namespace testrun
