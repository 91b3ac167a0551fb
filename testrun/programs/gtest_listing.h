#pragma once
// IWYU pragma: private
// Reading what a GoogleTest program prints for --gtest_list_tests:
//   Suite.
//     Test
//   Typed/0.  # TypeParam = int
//     Test
//   Prefix/Values.
//     Test/0  # GetParam() = 3
// A suite line is a name ending in '.', a test line is two spaces and a name; either
// may be followed by two spaces and "# " and the parameter GoogleTest shows. Lines a
// program of its own main prints before the first suite or after the last test are
// left aside; anything else among them, or no suite with a test, means the output
// is not GoogleTest's listing.

#include <optional>
#include <string_view>
#include <vector>

#include "testrun/programs/program_test.h"

namespace testrun {

// The tests listed, or nothing when `output` is not GoogleTest's listing.
std::optional<std::vector<ProgramTest>> parse_gtest_listing(std::string_view output);

// True for a test GoogleTest runs only with --gtest_also_run_disabled_tests: its
// suite or its own name begins with DISABLED_ (after any "Prefix/").
bool gtest_name_is_disabled(std::string_view suite, std::string_view test);

}  // namespace testrun
