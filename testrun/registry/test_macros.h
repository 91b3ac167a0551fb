#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// TESTRUN_TEST: defines a test and registers it in one place.
//
//   TESTRUN_TEST(adds_small_numbers) {
//     testrun::check_eq(1 + 1, 2);
//   }
//   TESTRUN_TEST(talks_to_the_network, testrun::ignore("needs a network")) { ... }
//
// The name is an identifier and the test's name; options (test_options.h) follow it.
// The test records the file, line and column where its name stands: write the name
// directly after the opening parenthesis and the invocation on one line.

#include "testrun/core/source_position.h"
#include "testrun/registry/registration.h"
#include "testrun/registry/test_options.h"

// The length of the arguments `name, ...` as written (a string literal's value is the
// text it stringifies).
#define TESTRUN_ARGUMENTS_SIZE_(name_text, rest_text) \
  (sizeof(name_text) - 1 + (sizeof(rest_text) > 1 ? sizeof(rest_text) + 1 : 0))

// The options written after the name, merged.
#define TESTRUN_OPTIONS_(...) ::testrun::TestOptions::of({__VA_ARGS__})

#define TESTRUN_TEST(name, ...)                                                                          \
  static void testrun_test_##name();                                                                     \
  static constexpr ::testrun::detail::TestSite testrun_site_##name{                                      \
      #name,                                                                                             \
      ::testrun::detail::name_position(::testrun::SourcePosition::current(), sizeof("TESTRUN_TEST") - 1, \
                                       TESTRUN_ARGUMENTS_SIZE_(#name, #__VA_ARGS__)),                    \
      &testrun_test_##name, TESTRUN_OPTIONS_(__VA_ARGS__)};                                              \
  static const ::testrun::detail::Registration testrun_registration_##name{                              \
      testrun_site_##name, ::testrun::detail::unit_registrations};                                       \
  static void testrun_test_##name()
