#include "testrun/check/failure_report.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "testrun/run/capture.h"

namespace testrun {
namespace {

// Each test thread is named once, before its test runs; the name outlives the thread.
thread_local std::string_view thread_name_for_reports;
const std::thread::id main_thread_id = std::this_thread::get_id();

long os_thread_id() { return static_cast<long>(::syscall(SYS_gettid)); }

std::atomic<bool> hint_written{false};

}  // namespace

const std::string_view backtrace_hint =
    "note: this build records no backtrace; setting `TESTRUN_BACKTRACE` changes nothing\n";

bool backtrace_hint_written() { return hint_written.load(); }

void mark_backtrace_hint_written() { hint_written.store(true); }

void set_current_thread_name(std::string_view name) { thread_name_for_reports = name; }

std::string_view assigned_thread_name() { return thread_name_for_reports; }

std::string_view current_thread_name() {
  if (!thread_name_for_reports.empty()) return thread_name_for_reports;
  return std::this_thread::get_id() == main_thread_id ? "main" : "<unnamed>";
}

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
  if (!hint_written.exchange(true)) text += backtrace_hint;
  // Straight into the test's capture: a test may have left std::cerr failed.
  write_standard_error(text);
}

}  // namespace testrun
