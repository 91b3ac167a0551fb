// A GoogleTest program with every outcome the supervisor reads: passing, failing
// (EXPECT and ASSERT with messages), skipped, disabled, typed and value-parameterised
// tests, a suite with SetUpTestSuite, gMock, and tests that crash, exit, hang or
// write a lot. Linked with GoogleTest's own main, or with OWN_MAIN with a main of
// its own that adds an environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>

namespace {

TEST(Basic, Passes) { std::cout << "passing output\n"; }

TEST(Basic, FailsExpect) {
  std::cout << "before the check\n";
  EXPECT_EQ(1 + 1, 3) << "arithmetic is off";
}

TEST(Basic, FailsAssert) {
  ASSERT_TRUE(false) << "assertion & = % stopped it";
  std::cout << "never printed\n";
}

TEST(Basic, Skips) { GTEST_SKIP() << "not today"; }

TEST(Basic, DISABLED_Disabled) { std::cout << "disabled ran\n"; }

TEST(Basic, UsesTempDir) {
  const std::string path = testing::TempDir() + "fixed_name.txt";
  std::ofstream(path) << "x";
  const char* folder = std::getenv("TEST_TMPDIR");
  ASSERT_NE(folder, nullptr);
  std::cout << "temp dir is ours: " << (std::string(folder).find("testrun-program-") != std::string::npos)
            << "\n";
}

// The descriptors a test finds beyond the standard three: GoogleTest's own
// connection for its results, and nothing of the runner's.
TEST(Basic, SeesOnlyItsDescriptors) {
  int sockets = 0;
  std::string others;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (fd <= 2 || error || target.rfind("/proc/", 0) == 0) continue;
    if (target.rfind("socket:", 0) == 0) {
      ++sockets;
    } else {
      others += " " + target;
    }
  }
  std::cout << "sockets: " << sockets << ", others:" << (others.empty() ? " none" : others) << "\n";
}

class Shared : public testing::Test {
 protected:
  static void SetUpTestSuite() { value_ = 42; }
  static int value_;
};
int Shared::value_ = 0;

TEST_F(Shared, SeesSetUp) { EXPECT_EQ(value_, 42); }

template <typename T>
class Typed : public testing::Test {};
using Types = testing::Types<int, char>;
// Named by index, as GoogleTest's default does; given, so that no variadic
// argument is left empty.
class TypeNames {
 public:
  template <typename T>
  static std::string GetName(int index) {
    return std::to_string(index);
  }
};
TYPED_TEST_SUITE(Typed, Types, TypeNames);
TYPED_TEST(Typed, IsSmall) { EXPECT_LE(sizeof(TypeParam), 4u); }

class Values : public testing::TestWithParam<int> {};
TEST_P(Values, IsEven) { EXPECT_EQ(GetParam() % 2, 0) << "odd: " << GetParam(); }
INSTANTIATE_TEST_SUITE_P(Small, Values, testing::Values(2, 3));

// A suite whose end ends the process when FIXTURE_LEAVE_AFTER_SUITE is set: the
// tests after it go on in a new process, and none is blamed.
class Leaving : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (std::getenv("FIXTURE_LEAVE_AFTER_SUITE") != nullptr) std::_Exit(5);  // NOLINT(concurrency-mt-unsafe)
  }
};

TEST_F(Leaving, First) {}

// Death tests in both of GoogleTest's styles: a forked child, and a child that runs the
// program again (it must reach GoogleTest's result stream to run the statement at all).
TEST(EndsDeathTest, AbortsFast) { EXPECT_DEATH(std::abort(), ""); }

TEST(EndsDeathTest, AbortsThreadsafe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((std::fflush(stdout), std::fputs("dies on purpose\n", stderr), std::abort()), "on purpose");
}

TEST(EndsDeathTest, DoesNotDie) { EXPECT_DEATH(static_cast<void>(sizeof(int)), ""); }

class Counter {
 public:
  virtual ~Counter() = default;
  virtual int next() = 0;
};
class MockCounter : public Counter {
 public:
  MOCK_METHOD(int, next, (), (override));
};

TEST(Mocked, CalledTwice) {
  MockCounter counter;
  EXPECT_CALL(counter, next()).Times(2).WillRepeatedly(testing::Return(7));
  EXPECT_EQ(counter.next(), 7);
  EXPECT_EQ(counter.next(), 7);
}

TEST(Mocked, CalledTooFew) {
  MockCounter counter;
  EXPECT_CALL(counter, next()).Times(2).WillRepeatedly(testing::Return(7));
  EXPECT_EQ(counter.next(), 7);
}

int* volatile null_pointer = nullptr;

// A real null dereference; the sanitizers are told to let it reach the signal, and
// their handler of it is put back to the system's.
__attribute__((no_sanitize("address", "undefined"))) void dereference_null() { *null_pointer = 1; }

TEST(Ends, Crashes) {
  std::cout << "about to crash" << std::endl;
  std::signal(SIGSEGV, SIG_DFL);
  dereference_null();
}

TEST(Ends, Exits) {
  std::cout << "about to exit" << std::endl;
  std::exit(3);  // NOLINT(concurrency-mt-unsafe): ending the process is the point
}

TEST(Ends, Hangs) {
  std::cout << "about to hang" << std::endl;
  std::this_thread::sleep_for(std::chrono::hours(1));
}

// Leaves a child in its process group, which ends with the test's process.
TEST(Ends, LeavesAChild) {
  if (fork() == 0) {
    std::this_thread::sleep_for(std::chrono::seconds(100));
    std::_Exit(0);
  }
}

TEST(Ends, WritesALot) {
  const std::string line(99, 'x');
  for (int i = 0; i < 100000; ++i) std::cout << line << '\n';
}

}  // namespace

#ifdef OWN_MAIN
namespace {
class Announcing : public testing::Environment {
 public:
  void SetUp() override { std::cout << "own environment set up\n"; }
};
}  // namespace

int main(int argc, char** argv) {
  std::cout << "own main starts\n";
  testing::InitGoogleMock(&argc, argv);
  testing::AddGlobalTestEnvironment(new Announcing);
  return RUN_ALL_TESTS();
}
#endif
