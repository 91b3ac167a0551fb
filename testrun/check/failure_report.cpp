/*
 * Composes a failure report as one string and hands it to the calling thread's standard error in a
 * single write. A failed check also captures its call stack first when backtraces are enabled.
 * With backtraces disabled, the first report instead carries a hint, tracked by a flag that the
 * whole process shares.
 */
#include "testrun/check/failure_report.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "testrun/core/thread_name.h"
#include "testrun/core/thread_output.h"
#include "testrun/symbols/backtrace_text.h"
#include "testrun/symbols/frame_capture.h"
#include "testrun/symbols/process_symbols.h"

namespace testrun {
namespace {

long os_thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

std::atomic<bool> hint_written{false};

}  // namespace

const std::string_view backtrace_hint =
    symbols::frames_can_be_captured
        ? "note: set `TESTRUN_BACKTRACE=1` to see the calls that led to a failure\n"
        : "note: this build cannot record a backtrace; setting `TESTRUN_BACKTRACE` changes nothing\n";

bool backtrace_hint_written() { return hint_written.load(); }

// Once this is stored, the exchange in write_report returns true and no hint is added.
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

namespace {

void write_report(std::string_view message, SourcePosition position, std::string_view backtrace) {
  std::string text = failure_report_text(current_thread_name(), os_thread_id(), message, position);
  // The exchange sets the flag and returns its old value in one step, so when two threads fail
  // together just one adds the hint. With backtraces enabled the flag stays as it was.
  if (symbols::backtraces_enabled()) {
    text += backtrace;
  } else if (!hint_written.exchange(true)) {
    text += backtrace_hint;
  }
  // Straight into the test's capture: a test may have left std::cerr failed.
  write_standard_error(text);
}

}  // namespace

void write_failure_report(std::string_view message, SourcePosition position) {
  // With backtraces enabled, the empty backtrace leaves this report with neither calls nor hint.
  write_report(message, position, "");
}

void write_check_failure_report(std::string_view message, SourcePosition position) {
  // Skips the capture when write_report would drop its result.
  if (!symbols::backtraces_enabled()) {
    write_report(message, position, "");
    return;
  }
  // Room for 32 frames beyond the limit; the span below covers just the count that was captured.
  symbols::RawFrame frames[symbols::backtrace_frame_limit + 32];
  const std::size_t count = symbols::capture_frames(frames);
  symbols::FrameCut cut;
  cut.past_runner_frames_on_top = true;
  cut.call_site_file = position.file;
  cut.call_site_line = position.line;
  write_report(message, position, symbols::backtrace_text(std::span(frames, count), cut));
}

}  // namespace testrun
