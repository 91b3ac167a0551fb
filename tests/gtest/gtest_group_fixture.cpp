// GoogleTest tests for the end-to-end tests of the `testrun` program's groups
// (TESTRUN_GROUPS): suites Db and Store share a database, Net's tests a few ports,
// Free's tests nothing. Each test sleeps 120 ms and writes when it started and ended
// (the steady clock: the system's monotonic one, which every process shares) to a
// file named after it in the folder GROUP_FIXTURE_TIMES names, where given.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::int64_t monotonic_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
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
