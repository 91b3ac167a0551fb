// A program registered with the runner whose tests pass, fail, are ignored, expect
// failures and run slowly: the end-to-end tests of the runner run it and compare
// its reports with expected texts.
#include <chrono>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

void upper_first() {}

void fails_check() {
  std::cout << "before the check\n";
  testrun::check_eq(1 + 1, 3);
}

void not_run() { testrun::fail("an ignored test ran"); }

void passes_with_output() { std::cout << "hello from a passing test\n"; }

void returns_normally() {}

void fails_as_expected() { testrun::fail("failing as expected"); }

void fails_with_haystack() { testrun::fail("haystack"); }

void sleeps_then_passes() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

void writes_control_characters() { std::cout << "tab\there\x1b\x7f\n"; }

// A registry row whose recorded position is where its name stands in this file: the
// name's first character follows `    FIXTURE_ENTRY("` on its line, in column 20.
constexpr std::size_t name_column = 20;

struct Row {
  testrun::TestDescriptor d;

  constexpr Row ignored(std::optional<std::string_view> reason) const {
    Row row = *this;
    row.d.ignore = true;
    row.d.ignore_message = reason;
    return row;
  }
  constexpr Row expecting(testrun::ExpectedFailure expected) const {
    Row row = *this;
    row.d.expected_failure = expected;
    return row;
  }
  constexpr Row unit() const {
    Row row = *this;
    row.d.test_kind = testrun::TestKind::Unit;
    return row;
  }
};

constexpr Row row(std::string_view name, std::size_t line, testrun::PlainTestFunction body) {
  testrun::TestDescriptor d;
  d.name = name;
  d.source_path = "tests/runner_fixture.cpp";
  d.start_line = line;
  d.start_col = name_column;
  d.end_line = line;
  d.end_col = name_column + name.size();
  d.test_kind = testrun::TestKind::Integration;
  d.test_fn = body;
  return Row{d};
}

#define FIXTURE_ENTRY(name, body) row(name, __LINE__, body)

// In ascending byte order of names.
const testrun::TestDescriptor registry[] = {
    FIXTURE_ENTRY("Upper_first", upper_first).d,
    FIXTURE_ENTRY("fails_check", fails_check).unit().d,
    FIXTURE_ENTRY("ignored_plain", not_run).ignored(std::nullopt).d,
    FIXTURE_ENTRY("ignored_with_reason", not_run).ignored("not today").d,
    FIXTURE_ENTRY("passes_with_output", passes_with_output).d,
    FIXTURE_ENTRY("should_fail_but_passes", returns_normally).expecting(testrun::ExpectAnyFailure{}).d,
    FIXTURE_ENTRY("should_fail_ok", fails_as_expected).expecting(testrun::ExpectAnyFailure{}).d,
    FIXTURE_ENTRY("should_fail_wrong_text", fails_with_haystack)
        .expecting(testrun::ExpectFailureContaining{"needle"})
        .d,
    FIXTURE_ENTRY("slow_unit", sleeps_then_passes).unit().d,
    FIXTURE_ENTRY("weird \"name\" \\ here", writes_control_characters).d,
};

}  // namespace

int main() { testrun::run_registry(registry); }
