#pragma once
// IWYU pragma: private
// GoogleTest's filter syntax, as its --gtest_filter flag takes it: positive
// patterns, then optionally '-' and negative patterns, each list ':'-separated; '*'
// matches any run of characters and '?' any one. A name is selected when it matches
// a positive pattern (an empty positive list means every name) and no negative one.
//   "Suite.*:-*.Slow"   every test of Suite but those named Slow

#include <string_view>

namespace testrun {

// True when `name` matches the glob `pattern` ('*' and '?') as a whole.
bool gtest_pattern_matches(std::string_view pattern, std::string_view name);

// True when `name` matches any pattern of the ':'-separated `patterns`.
bool gtest_any_pattern_matches(std::string_view patterns, std::string_view name);

// True when `filter` selects the test named `name` ("Suite.Test").
bool gtest_filter_selects(std::string_view filter, std::string_view name);

}  // namespace testrun
