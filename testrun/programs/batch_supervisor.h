#pragma once
// IWYU pragma: private
// BatchSupervisor: runs a list of one program's tests on successive processes of
// that program, as one worker. Each process is given the tests not yet ended (as
// many as one command line carries) and a loopback socket of ours for its results.
// When a process crashes, exits or hangs past the per-test time-out (its group is
// stopped: TERM, a grace, KILL), the test it was running fails alone, with process
// isolation's reasons and its output so far, and the rest go on in a new process.
// A process that ends between tests blames none; one that starts none of the tests
// it was given fails them all, with why, so that a run always ends. Each test's
// record goes to the sink as the test ends.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "testrun/programs/program_framework.h"

namespace testrun {

struct ProcessRecord {
  int wait_status = 0;
  std::size_t tests_started = 0;  // of those it was given
  bool timed_out = false;
};

class BatchSink {
 public:
  virtual ~BatchSink() = default;
  virtual void test_ended(ProgramTestRecord record) = 0;
  // Each process's start, before any record of its tests.
  virtual void process_started(pid_t) {}
  // Each process's end, after the records of its tests.
  virtual void process_ended(const ProcessRecord&) {}
  // After each read of a process's channel and output that ended tests: their
  // records have all been given, and may be handed on together.
  virtual void records_read() {}
};

struct SupervisorSettings {
  std::chrono::milliseconds test_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds grace{std::chrono::seconds(1)};
};

class BatchSupervisor {
 public:
  // `tests_run_by_default`: how many tests the program runs when asked for none
  // (its tests not ignored), where known.
  BatchSupervisor(const ProgramFramework& framework, std::string program, SupervisorSettings settings,
                  std::optional<std::size_t> tests_run_by_default = std::nullopt);

  // Runs `tests`; every one of them ends in the sink. An error value when the
  // worker's temporary folder or result socket cannot be made.
  std::optional<std::string> run(const std::vector<ProgramTest>& tests, BatchSink& sink);

  std::size_t process_starts() const { return process_starts_; }

 private:
  std::optional<std::string> run_process(std::vector<ProgramTest>& remaining,
                                         const std::string& temporary_folder, BatchSink& sink);

  const ProgramFramework& framework_;
  std::string program_;
  SupervisorSettings settings_;
  std::optional<std::size_t> tests_run_by_default_;
  std::size_t process_starts_ = 0;
};

}  // namespace testrun
