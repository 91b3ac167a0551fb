// GoogleTest's side of the CPU-bound comparison: BENCH_GTEST_TESTS (or
// GTEST_BENCH_TESTS; default 1,000) tests, each running the same fixed work as the
// runner's CPU-bound tests. Sharding comes from GoogleTest's own GTEST_TOTAL_SHARDS
// and GTEST_SHARD_INDEX. The testrun program passes no GTEST_ variable on, so a run
// of it reads the count from BENCH_GTEST_TESTS.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bench/cpu_work.h"

namespace {

std::uint64_t rounds = 0;

class CpuTest : public testing::Test {
 public:
  void TestBody() override { bench::work_sink = bench::work_sink + bench::spin(rounds); }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  rounds = bench::work_rounds();
  const long count =
      bench::count_setting("BENCH_GTEST_TESTS", bench::count_setting("GTEST_BENCH_TESTS", 1000));
  for (long i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "generated_%06ld", i);
    testing::RegisterTest("Cpu", name, nullptr, nullptr, __FILE__, __LINE__,
                          []() -> testing::Test* { return new CpuTest; });
  }
  return RUN_ALL_TESTS();
}
