// GoogleTest tests whose outcome changes from one try to the next, for running
// failed tests again under the testrun program. Each test counts its tries in a file
// of its own under the folder that RETRY_STATE_DIR names (one line a try).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// This try's number, from 1.
int this_try(const std::string& test) {
  const char* folder = std::getenv("RETRY_STATE_DIR");
  if (folder == nullptr || *folder == '\0') return 0;
  const std::string path = std::string(folder) + "/" + test;
  { std::ofstream(path, std::ios::app) << "try\n"; }
  std::ifstream counted(path);
  int tries = 0;
  for (std::string line; std::getline(counted, line);) ++tries;
  return tries;
}

TEST(Retry, FailsOnFirstTry) {
  const int now = this_try("FailsOnFirstTry");
  std::cout << "FailsOnFirstTry: try " << now << "\n";
  EXPECT_EQ(now, 2);
}

TEST(Retry, CrashesOnFirstTry) {
  const int now = this_try("CrashesOnFirstTry");
  std::cout << "CrashesOnFirstTry: try " << now << std::endl;
  if (now == 1) std::raise(SIGSEGV);
}

TEST(Retry, NeverPasses) {
  const int now = this_try("NeverPasses");
  std::cout << "NeverPasses: try " << now << "\n";
  EXPECT_EQ(now, 0);
}

TEST(Retry, PassesEveryTry) { static_cast<void>(this_try("PassesEveryTry")); }

}  // namespace
