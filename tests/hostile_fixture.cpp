// Tests that leave the shared standard streams in a failed state, and tests whose
// output holds carriage returns: the end-to-end tests check that later tests still
// show their failure reports and output, and that every report carries the bytes
// exactly.
#include <iostream>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

// Each "breaks_" test leaves one standard stream failed and passes.
void breaks_cerr_with_a_null_text() {
  const char* nothing = nullptr;
  std::cerr << nothing;  // NOLINT(clang-analyzer-core.NonNullParamChecker): sets badbit, as meant here
}

void breaks_clog() { std::clog.setstate(std::ios::failbit); }

void breaks_cout() { std::cout.setstate(std::ios::badbit); }

// Runs after the "breaks_" tests: its own output and its failure report must show.
void fails_after_the_streams_broke() {
  std::cout << "to cout\n";
  std::cerr << "to cerr\n";
  std::clog << "to clog\n";
  testrun::check_eq(1 + 1, 3);
}

// Breaks the error stream itself, then fails: the failure report must still show.
void fails_with_its_own_stream_broken() {
  std::cout << "before breaking cerr\n";
  std::cerr.setstate(std::ios::badbit);
  testrun::fail("reported although cerr is broken");
}

void writes_carriage_returns() {
  std::cout << "line\r\nbare\rcr\r\n\rend\r";
  testrun::fail("carriage returns above");
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("breaks_cerr_with_a_null_text", breaks_cerr_with_a_null_text),
    testrun::test_case("breaks_clog", breaks_clog),
    testrun::test_case("breaks_cout", breaks_cout),
    testrun::test_case("fails_after_the_streams_broke", fails_after_the_streams_broke),
    testrun::test_case("fails_with_its_own_stream_broken", fails_with_its_own_stream_broken),
    testrun::test_case("writes_carriage_returns", writes_carriage_returns),
};

}  // namespace

int main() { testrun::run_registry(registry); }
