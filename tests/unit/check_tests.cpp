// Tests of the check vocabulary's messages.
#include <optional>
#include <string>
#include <vector>

#include "runner/check/check.h"
#include "runner/check/failure_report.h"
#include "runner/run/entry.h"

namespace {

using testrun::check_eq;
using testrun::describe;

void check_describe_renders_values() {
  check_eq(describe(std::string("a\"b\\c\n")), std::string(R"("a\"b\\c\n")"));
  check_eq(describe(std::optional<int>()), std::string("None"));
  check_eq(describe(std::optional<std::string>("x")), std::string(R"(Some("x"))"));
  check_eq(describe(std::vector<std::string>{"a", "b"}), std::string(R"(["a", "b"])"));
  check_eq(describe(std::uint64_t{18446744073709551615u}), std::string("18446744073709551615"));
  check_eq(describe(std::string("\x1b")), std::string(R"("\u{1b}")"));
}

void check_failure_report_layout() {
  const std::string text =
      testrun::failure_report_text("t", 42, "boom", testrun::SourcePosition{"tests/x.cpp", 3, 7});
  check_eq(text, std::string("\nthread 't' (42) panicked at tests/x.cpp:3:7:\nboom\n"));
}

void check_eq_raises_equality_message() {
  try {
    check_eq(1, 2);
  } catch (const testrun::TestFailure& failure) {
    check_eq(failure.message, std::string("assertion `left == right` failed\n  left: 1\n right: 2"));
    return;
  }
  testrun::fail("check_eq did not fail");
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("check_describe_renders_values", check_describe_renders_values),
    testrun::test_case("check_eq_raises_equality_message", check_eq_raises_equality_message),
    testrun::test_case("check_failure_report_layout", check_failure_report_layout),
};

}  // namespace

int main() { testrun::run_registry(registry); }
