#pragma once
// IWYU pragma: private
// The failed expectations of the test a thread works for. A failed expectation
// (expect_eq, TESTRUN_EXPECT, ...) writes its failure report and adds its message
// here; the test goes on, and the runner fails it when its function returns. The
// test's own thread installs a fresh log, and each testrun::thread it starts shares
// it, so expectations on every thread of a test are kept in the order they failed.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testrun {

class ExpectationLog {
 public:
  void add(std::string message);
  std::vector<std::string> messages() const;
  std::size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

// The log of the test the calling thread works for, or null outside a test.
std::shared_ptr<ExpectationLog> current_expectation_log();

// Makes a log the calling thread's for the scope's lifetime, then restores the one before.
class ExpectationScope {
 public:
  // A fresh log, for a test that starts on this thread.
  ExpectationScope();
  // A test's log, for a thread that the test started (null: the thread works for
  // no test, and its expectations fail as checks do).
  explicit ExpectationScope(std::shared_ptr<ExpectationLog> log);
  ExpectationScope(const ExpectationScope&) = delete;
  ExpectationScope& operator=(const ExpectationScope&) = delete;
  ~ExpectationScope();

  // The scope's log: never null when the scope made it.
  const std::shared_ptr<ExpectationLog>& log() const { return log_; }

 private:
  std::shared_ptr<ExpectationLog> log_;
  std::shared_ptr<ExpectationLog> previous_;
};

}  // namespace testrun
