// Tests of fixtures: a fresh one for every test, made and destroyed on the test's
// thread, and failures in its constructor or destructor counted against the test.
// Tests that must fail are registered as expecting a failure with a given text, so
// each passes only when its failure is the one described.
#include <thread>

#include "testrun/testrun.h"

namespace {

const std::thread::id main_thread = std::this_thread::get_id();

// Notes the thread of each step and checks at tear-down that all were the test's.
struct OnTestThread {
  OnTestThread() : constructed_on(std::this_thread::get_id()) {}
  ~OnTestThread() noexcept(false) {
    testrun::check(std::this_thread::get_id() == constructed_on, "destroyed on the constructing thread");
    testrun::check(constructed_on != main_thread, "not on the main thread");
  }
  OnTestThread(const OnTestThread&) = delete;
  OnTestThread& operator=(const OnTestThread&) = delete;

  std::thread::id constructed_on;
  int uses = 0;
};

struct FailsOnTearDown {
  FailsOnTearDown() = default;
  ~FailsOnTearDown() noexcept(false) {
    if (arm) testrun::fail("tear-down check failed");
  }
  FailsOnTearDown(const FailsOnTearDown&) = delete;
  FailsOnTearDown& operator=(const FailsOnTearDown&) = delete;

  bool arm = true;
};

struct FailsOnSetUp {
  FailsOnSetUp() { testrun::fail("set-up check failed"); }
};

}  // namespace

// Two tests on the same fixture: each sees its own, never one the other used.
TESTRUN_FIXTURE_TEST(fresh_fixture_on_test_thread_1, OnTestThread) {
  testrun::check(std::this_thread::get_id() == constructed_on, "body on the constructing thread");
  testrun::check_eq(++uses, 1);
}

TESTRUN_FIXTURE_TEST(fresh_fixture_on_test_thread_2, OnTestThread) {
  testrun::check(std::this_thread::get_id() == constructed_on, "body on the constructing thread");
  testrun::check_eq(++uses, 1);
}

TESTRUN_FIXTURE_TEST(tear_down_failure_fails, FailsOnTearDown, testrun::expect_failure("tear-down")) {}

TESTRUN_FIXTURE_TEST(tear_down_can_pass, FailsOnTearDown) { arm = false; }

// Both fail; the body's failure is the test's.
TESTRUN_FIXTURE_TEST(body_failure_is_kept, FailsOnTearDown, testrun::expect_failure("body check failed")) {
  testrun::fail("body check failed");
}

TESTRUN_FIXTURE_TEST(set_up_failure_fails, FailsOnSetUp, testrun::expect_failure("set-up check failed")) {
  testrun::fail("the body ran after a failed set-up");
}
