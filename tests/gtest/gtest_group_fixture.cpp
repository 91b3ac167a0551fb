// GoogleTest tests for the end-to-end tests of the `testrun` program's groups
// (TESTRUN_GROUPS): suites Db and Store share a database, Net's tests a few ports,
// Free's tests nothing. Each test sleeps 120 ms and writes when it started and ended
// (the monotonic clock, shared by every process) to a file named after it in the
// folder GROUP_FIXTURE_TIMES names, where given.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::int64_t monotonic_nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void hold() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::int64_t start = monotonic_nanoseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const std::int64_t end = monotonic_nanoseconds();
  const char* folder = std::getenv("GROUP_FIXTURE_TIMES");
  if (folder == nullptr) return;
  std::ofstream out(std::string(folder) + "/" + test->test_suite_name() + "." + test->name());
  out << start << ' ' << end << '\n';
}

}  // namespace

TEST(Db, First) { hold(); }
TEST(Db, Second) { hold(); }
TEST(Db, Third) { hold(); }
TEST(Store, Reads) { hold(); }
TEST(Store, Writes) { hold(); }
TEST(Net, One) { hold(); }
TEST(Net, Two) { hold(); }
TEST(Net, Three) { hold(); }
TEST(Net, Four) { hold(); }
TEST(Net, Five) { hold(); }
TEST(Net, Local) { hold(); }
TEST(Free, A) { hold(); }
TEST(Free, B) { hold(); }
TEST(Free, C) { hold(); }
TEST(Free, D) { hold(); }
TEST(Free, E) { hold(); }
TEST(Free, F) { hold(); }
