// The 43 cases of the parse suite registered in GoogleTest: the very same case
// functions (argument vector, parse, checks), each as one GoogleTest test. A failed
// check throws, which GoogleTest reports as a failure of that test.
#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <string>

#include "tests/cli_parse_registry.h"

namespace {

class SuiteCase : public testing::Test {
 public:
  explicit SuiteCase(testrun::PlainTestFunction body) : body_(body) {}
  void TestBody() override { body_(); }

 private:
  testrun::PlainTestFunction body_;
};

int register_and_run(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (const testrun::TestDescriptor& d : suite::cli_parse_registry()) {
    const auto body = std::get<testrun::PlainTestFunction>(d.test_fn);
    const std::string name(d.name);
    testing::RegisterTest("CliParse", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [body]() -> testing::Test* { return new SuiteCase(body); });
  }
  return RUN_ALL_TESTS();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return register_and_run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "gtest_cli_parse: %s\n", failure.what());
    return 1;
  }
}
