// Tests whose outcome changes from one try to the next, for running failed tests
// again. Each test counts its tries in a file of its own under the folder that
// RETRY_STATE_DIR names (one line a try), so that the count holds across the
// processes and workers that its tries run in.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "testrun/testrun.h"

namespace {

// This try's number, from 1: the tries counted so far in the test's file, this one included.
int this_try(const char* test) {
  const char* folder = std::getenv("RETRY_STATE_DIR");
  testrun::check(folder != nullptr && *folder != '\0', "RETRY_STATE_DIR names the folder for the tries");
  const std::string path = std::string(folder) + "/" + test;
  { std::ofstream(path, std::ios::app) << "try\n"; }
  std::ifstream counted(path);
  int tries = 0;
  for (std::string line; std::getline(counted, line);) ++tries;
  return tries;
}

}  // namespace

TESTRUN_TEST(fails_on_first_try) {
  const int now = this_try("fails_on_first_try");
  std::cout << "fails_on_first_try: try " << now << "\n";
  testrun::check_eq(now, 2);
}

TESTRUN_TEST(crashes_on_first_try) {
  const int now = this_try("crashes_on_first_try");
  std::cout << "crashes_on_first_try: try " << now << std::endl;
  if (now == 1) std::raise(SIGSEGV);
}

// Its second try passes only in a process that no earlier try of it ran in.
TESTRUN_TEST(passes_in_a_fresh_process) {
  static int tries_in_this_process = 0;
  ++tries_in_this_process;
  const int now = this_try("passes_in_a_fresh_process");
  std::cout << "passes_in_a_fresh_process: try " << now << "\n";
  testrun::check_eq(now, 2);
  testrun::check_eq(tries_in_this_process, 1);
}

// With a hard time-out of 2 seconds on threads: the first try outlives it (it is
// given up, and ends a second later); the second waits for that late end, then fails.
TESTRUN_TEST(outlives_its_time_out_once) {
  const char* folder = std::getenv("RETRY_STATE_DIR");
  const std::string late = std::string(folder != nullptr ? folder : ".") + "/late.flag";
  const int now = this_try("outlives_its_time_out_once");
  std::cout << "outlives_its_time_out_once: try " << now << std::endl;
  if (now == 1) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::ofstream(late) << "ended\n";
    return;
  }
  for (int waited = 0; waited < 300 && !std::ifstream(late); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  testrun::check(false, "the second try fails after the first one ended late");
}

TESTRUN_TEST(never_passes) {
  const int now = this_try("never_passes");
  std::cout << "never_passes: try " << now << "\n";
  testrun::check_eq(now, 0);
}

TESTRUN_TEST(passes_on_third_try_by_its_option, testrun::retries(2)) {
  const int now = this_try("passes_on_third_try_by_its_option");
  std::cout << "passes_on_third_try_by_its_option: try " << now << "\n";
  testrun::check_eq(now, 3);
}

TESTRUN_TEST(never_runs_again_by_its_option, testrun::retries(0)) {
  const int now = this_try("never_runs_again_by_its_option");
  testrun::check_eq(now, 2);
}

TESTRUN_TEST(expects_its_failure, testrun::expect_failure) {
  const int now = this_try("expects_its_failure");
  testrun::check_eq(now, 0);
}

TESTRUN_TEST(passes_every_try) { static_cast<void>(this_try("passes_every_try")); }

TESTRUN_TEST(is_ignored, testrun::ignore) { static_cast<void>(this_try("is_ignored")); }
