// Lists a GoogleTest program and runs the tests named on the command line (all of
// them when none is) through the batch supervisor, as one worker, printing each
// test's record as it ends and then the number of processes started:
//   supervise_program <timeout ms> <program> [test...]
// The time-out is the listing's and each test's.
// For the end-to-end tests of the supervisor: the records are printed as read,
// output included, so the tests compare them whole.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "testrun/programs/batch_supervisor.h"
#include "testrun/programs/gtest_framework.h"

namespace {

const char* verdict_name(testrun::ProgramVerdict verdict) {
  switch (verdict) {
    case testrun::ProgramVerdict::Passed:
      return "passed";
    case testrun::ProgramVerdict::Failed:
      return "failed";
    case testrun::ProgramVerdict::Skipped:
      return "skipped";
  }
  return "?";
}

class PrintingSink final : public testrun::BatchSink {
 public:
  void process_ended(const testrun::ProcessRecord& process) override {
    std::cout << "-- process ";
    if (WIFSIGNALED(process.wait_status)) {
      std::cout << "ended by signal " << WTERMSIG(process.wait_status);
    } else {
      std::cout << "exited with status " << WEXITSTATUS(process.wait_status);
    }
    std::cout << (process.timed_out ? " for a time-out" : "") << ", " << process.tests_started
              << " of its tests started\n";
  }

  void test_ended(testrun::ProgramTestRecord record) override {
    std::cout << "== " << record.name << ": " << verdict_name(record.verdict) << "\n";
    if (record.process_failure) std::cout << "reason: " << *record.process_failure << "\n";
    for (const auto& part : record.parts)
      std::cout << "part: " << part.file << ":" << part.line << ": " << part.message << "\n";
    // A long output's length varies with the times GoogleTest prints in it: it is
    // shown by its bound and whether bytes were left out.
    if (record.output.size() < 4096) {
      std::cout << "output: " << record.output.size() << " bytes\n" << record.output;
    } else {
      const bool cut = record.output.find(" bytes left out ...]\n") != std::string::npos;
      std::cout << "output: "
                << (record.output.size() <= (std::size_t{8} << 20) ? "at most 8 MiB" : "over 8 MiB")
                << (cut ? ", some left out" : ", whole") << "\n";
    }
  }
};

int supervise(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: supervise_program <timeout ms> <program> [test...]\n";
    return 2;
  }
  const std::string program = argv[2];
  const std::chrono::milliseconds timeout(std::atoll(argv[1]));
  testrun::GtestFramework framework;
  auto listed = framework.list_tests(program, timeout);
  if (auto* error = std::get_if<testrun::ListingError>(&listed)) {
    std::cout << "error: " << error->message << "\n";
    return 1;
  }
  const auto& listing = std::get<testrun::ProgramListing>(listed);
  if (!listing.is_framework_listing) {
    std::cout << "not a GoogleTest listing\n";
    return 0;
  }
  std::size_t ignored = 0;
  for (const auto& test : listing.tests) ignored += test.ignored ? 1 : 0;
  std::cout << "listed: " << listing.tests.size() << " tests, " << ignored << " ignored\n";
  std::vector<testrun::ProgramTest> chosen;
  for (const auto& test : listing.tests) {
    bool named = argc == 3 && !test.ignored;
    for (int i = 3; i < argc; ++i) named = named || test.name == argv[i];
    if (named) chosen.push_back(test);
  }
  testrun::SupervisorSettings settings;
  settings.test_timeout = timeout;
  settings.grace = std::chrono::milliseconds(200);
  testrun::BatchSupervisor supervisor(framework, program, settings);
  PrintingSink sink;
  if (auto error = supervisor.run(chosen, sink)) {
    std::cout << "error: " << *error << "\n";
    return 1;
  }
  std::cout << "processes started: " << supervisor.process_starts() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return supervise(argc, argv);
  } catch (const std::exception& error) {
    std::cout << "error: " << error.what() << "\n";
    return 1;
  }
}
