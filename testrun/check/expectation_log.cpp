/*
 * Keeps a per-thread pointer to the log that receives failed expectations. A scope installs its
 * log there and its destructor puts the previous one back, so scopes on one thread must end in
 * reverse order. Threads sharing a log are serialized by its mutex.
 */
#include "testrun/check/expectation_log.h"

#include <utility>

#include "testrun/check/check.h"
#include "testrun/check/failure_report.h"
#include "testrun/check/test_failure.h"

namespace testrun {
namespace {

thread_local std::shared_ptr<ExpectationLog> current_log;

}  // namespace

void ExpectationLog::add(std::string message) {
  const std::lock_guard lock(mutex_);
  messages_.push_back(std::move(message));
}

std::vector<std::string> ExpectationLog::messages() const {
  const std::lock_guard lock(mutex_);
  // The copy is made while the lock is held, so the caller can read it while other threads add.
  return messages_;
}

std::size_t ExpectationLog::count() const {
  const std::lock_guard lock(mutex_);
  return messages_.size();
}

std::shared_ptr<ExpectationLog> current_expectation_log() { return current_log; }

ExpectationScope::ExpectationScope() : ExpectationScope(std::make_shared<ExpectationLog>()) {}

// log_ is declared before previous_, so it is already set when the exchange installs it.
ExpectationScope::ExpectationScope(std::shared_ptr<ExpectationLog> log)
    : log_(std::move(log)), previous_(std::exchange(current_log, log_)) {}

ExpectationScope::~ExpectationScope() { current_log = std::move(previous_); }

namespace detail {

void expectation_failed(std::string message, SourcePosition where) {
  const std::shared_ptr<ExpectationLog> log = current_log;
  // Outside a test nothing would fail for it: it fails as the check does.
  if (!log) fail_at(std::move(message), where);
  write_check_failure_report(message, where);
  // Moved last, because the report above still reads the message.
  log->add(std::move(message));
}

std::size_t failed_expectation_count() { return current_log ? current_log->count() : 0; }

}  // namespace detail
}  // namespace testrun
