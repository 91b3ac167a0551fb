// A GoogleTest program that a generated project runs under CTest through
// testrun_add_gtest(): every outcome, and typed tests whose names hold what CMake
// and CTest could mangle (brackets, a semicolon, angle brackets) and whose listed
// types hold blanks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Outcome, Passes) { SUCCEED(); }

TEST(Outcome, Fails) { EXPECT_EQ(1 + 1, 3) << "arithmetic"; }

TEST(Outcome, Crashes) {
  std::signal(SIGSEGV, SIG_DFL);
  std::raise(SIGSEGV);
}

TEST(Outcome, Hangs) {
  while (true) pause();
}

TEST(Outcome, Skips) { GTEST_SKIP() << "not here"; }

TEST(Outcome, DISABLED_Waits) { FAIL() << "a disabled test ran"; }

template <typename T>
class Typed : public testing::Test {};

struct TypeNames {
  template <typename T>
  static std::string GetName(int index) {
    const char* const names[] = {"int[2]", "a;b", "vector<int>"};
    return names[index];
  }
};

using Types = testing::Types<int[2], std::pair<int, int>, std::vector<int>>;
TYPED_TEST_SUITE(Typed, Types, TypeNames);
TYPED_TEST(Typed, Holds) { EXPECT_GT(sizeof(TypeParam), 0u); }

class Values : public testing::TestWithParam<int> {};
TEST_P(Values, IsEven) { EXPECT_EQ(GetParam() % 2, 0); }
INSTANTIATE_TEST_SUITE_P(Small, Values, testing::Values(2, 4));

}  // namespace
