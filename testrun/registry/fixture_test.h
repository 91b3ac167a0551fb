#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// TESTRUN_FIXTURE_TEST: a test whose body runs as a member of a fresh fixture.
//
//   struct TempFolder {
//     TempFolder() { ... }                       // set-up
//     ~TempFolder() noexcept(false) { ... }      // tear-down; may check
//     std::string path;
//   };
//   TESTRUN_FIXTURE_TEST(writes_a_file, TempFolder) { write(path + "/a"); ... }
//
// The fixture is constructed on the test's thread just before the body and destroyed
// just after it. A failed check in its constructor, the body or its destructor fails
// the test; a destructor that checks must be declared noexcept(false), and after a
// failed body its failure is the test's (the destructor still runs). Options follow
// the fixture, as in TESTRUN_TEST.

#include <type_traits>

#include "testrun/core/source_position.h"
#include "testrun/registry/registration.h"
#include "testrun/registry/test_macros.h"
#include "testrun/registry/test_options.h"

namespace testrun {
// The machinery of TESTRUN_FIXTURE_TEST: not for user code.
namespace detail {

// Runs `Test::testrun_body` on a fresh `Test` (a class derived from the fixture).
template <class Test>
void run_made_fixture() {
  // On the heap: a fixture may be larger than a test thread's stack allows.
  Test* test = new Test();
  try {
    test->testrun_body();
  } catch (...) {
    // Not unwinding here, so the destructor may fail too: its report is written,
    // and the body's failure is the one that counts.
    try {
      delete test;
    } catch (...) {
    }
    throw;
  }
  delete test;  // a failure in the destructor ends the test here (the memory is freed all the same)
}

template <class Test>
void run_with_fixture() {
  // A fixture that cannot be made is named by the macro's static_assert alone.
  if constexpr (std::is_default_constructible_v<Test>) run_made_fixture<Test>();
}

}  // namespace detail

}  // namespace testrun

// The fixture's mistakes are named before the compiler's own errors about them.
#define TESTRUN_FIXTURE_TEST(name, Fixture, ...)                                                         \
  static_assert(::std::is_class_v<Fixture>,                                                              \
                "TESTRUN_FIXTURE_TEST(" #name ", " #Fixture "): the fixture must be a class or struct"); \
  namespace {                                                                                            \
  struct testrun_fixture_##name final : Fixture {                                                        \
    void testrun_body();                                                                                 \
  };                                                                                                     \
  }                                                                                                      \
  static_assert(::std::is_default_constructible_v<testrun_fixture_##name>,                               \
                "TESTRUN_FIXTURE_TEST(" #name ", " #Fixture                                              \
                "): the fixture must be constructible with no arguments, and destructible");             \
  static constexpr ::testrun::detail::TestSite testrun_site_##name{                                      \
      #name,                                                                                             \
      ::testrun::detail::name_position(::testrun::SourcePosition::current(),                             \
                                       sizeof("TESTRUN_FIXTURE_TEST") - 1,                               \
                                       TESTRUN_ARGUMENTS_SIZE_(#name ", " #Fixture, #__VA_ARGS__)),      \
      &::testrun::detail::run_with_fixture<testrun_fixture_##name>, TESTRUN_OPTIONS_(__VA_ARGS__)};      \
  static const ::testrun::detail::Registration testrun_registration_##name{                              \
      testrun_site_##name, ::testrun::detail::unit_registrations};                                       \
  void testrun_fixture_##name::testrun_body()
