// GoogleTest's side of the trivial-test comparison: BENCH_GTEST_TESTS (default
// 1,000) tests of one check each, for bench/gtest_programs.py.
#include <gtest/gtest.h>

#include <cstdio>

#include "bench/cpu_work.h"

namespace {

class TrivialTest : public testing::Test {
 public:
  explicit TrivialTest(long index) : index_(index) {}
  void TestBody() override { EXPECT_GE(index_, 0); }

 private:
  long index_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const long count = bench::count_setting("BENCH_GTEST_TESTS", 1000);
  for (long i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "generated_%06ld", i);
    testing::RegisterTest("Trivial", name, nullptr, nullptr, __FILE__, __LINE__,
                          [i]() -> testing::Test* { return new TrivialTest(i); });
  }
  return RUN_ALL_TESTS();
}
