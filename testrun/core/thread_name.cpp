#include "testrun/core/thread_name.h"

#include <thread>

namespace testrun {
namespace {

// Each test thread is named once, before its test runs; the name outlives the thread.
thread_local std::string_view thread_name_for_reports;
const std::thread::id main_thread_id = std::this_thread::get_id();

}  // namespace

void set_current_thread_name(std::string_view name) { thread_name_for_reports = name; }

std::string_view assigned_thread_name() { return thread_name_for_reports; }

std::string_view current_thread_name() {
  if (!thread_name_for_reports.empty()) return thread_name_for_reports;
  return std::this_thread::get_id() == main_thread_id ? "main" : "<unnamed>";
}

}  // namespace testrun
