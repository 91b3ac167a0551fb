// Tests in groups that never overlap beyond their bound, tests in none that run
// around them, and tests with their own hard time-out, for the end-to-end tests of
// groups and per-test time-outs. Each test of the `database`, `pair` and `free`
// families writes when it started and ended (the steady clock: the system's
// monotonic one, which every process shares) to a file of its own in the folder
// GROUP_FIXTURE_TIMES names, where given.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "testrun/testrun.h"

namespace {

using namespace std::chrono_literals;

std::int64_t monotonic_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sleeps `length`, then records "<start> <end>" as `name`'s file.
void hold(const char* name, std::chrono::milliseconds length) {
  const std::int64_t start = monotonic_nanoseconds();
  std::this_thread::sleep_for(length);
  const std::int64_t end = monotonic_nanoseconds();
  const char* folder = std::getenv("GROUP_FIXTURE_TIMES");
  if (folder == nullptr) return;
  std::ofstream out(std::string(folder) + "/" + name);
  out << start << ' ' << end << '\n';
}

}  // namespace

#define HELD_TEST(name, length, ...) \
  TESTRUN_TEST(name, __VA_ARGS__) { hold(#name, length); }

// One at a time.
HELD_TEST(database_1, 120ms, testrun::group("database"))
HELD_TEST(database_2, 120ms, testrun::group("database"))
HELD_TEST(database_3, 120ms, testrun::group("database"))
HELD_TEST(database_4, 120ms, testrun::group("database"))
HELD_TEST(database_5, 120ms, testrun::group("database"))

// Two at a time; the one that asks for three is held to the others' two.
HELD_TEST(pair_1, 120ms, testrun::group("pair", 2))
HELD_TEST(pair_2, 120ms, testrun::group("pair", 3))
HELD_TEST(pair_3, 120ms, testrun::group("pair", 2))
HELD_TEST(pair_4, 120ms, testrun::group("pair", 2))
HELD_TEST(pair_5, 120ms, testrun::group("pair", 2))

// In no group.
HELD_TEST(free_1, 120ms, testrun::TestKind::Unit)
HELD_TEST(free_2, 120ms, testrun::TestKind::Unit)
HELD_TEST(free_3, 120ms, testrun::TestKind::Unit)
HELD_TEST(free_4, 120ms, testrun::TestKind::Unit)
HELD_TEST(free_5, 120ms, testrun::TestKind::Unit)
HELD_TEST(free_6, 120ms, testrun::TestKind::Unit)

// Its own time-out is far shorter than it sleeps.
TESTRUN_TEST(own_timeout_short, testrun::timeout_ms(300)) { std::this_thread::sleep_for(3s); }

// Its own time-out is far longer than it sleeps, and than the run's in the tests.
TESTRUN_TEST(own_timeout_long, testrun::timeout_ms(30000)) { std::this_thread::sleep_for(1s); }

// No time-out of its own: the run's holds.
TESTRUN_TEST(run_timeout_only) { std::this_thread::sleep_for(1s); }
