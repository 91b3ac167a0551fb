// A GoogleTest program whose tests print the pid of the process they run in, in
// two suites, one test failing, and a test of a known time: the end-to-end tests of
// the testrun program's reports check each test's program, worker and time against
// them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

void print_pid() {
  std::printf("pid %d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
}

TEST(Pid, First) { print_pid(); }
TEST(Pid, Second) { print_pid(); }
TEST(Pid, Third) { print_pid(); }
TEST(Pid, Fourth) { print_pid(); }

TEST(Other, Passes) { print_pid(); }

TEST(Other, Fails) {
  print_pid();
  FAIL() << "fails on purpose";
}

TEST(Slow, Sleeps300Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

}  // namespace
