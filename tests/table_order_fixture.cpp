// A program whose hand-written table is out of name order; with
// TABLE_FIXTURE_DUPLICATES=1 its table names two tests twice, one pair of them
// without positions.
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "testrun/check/check.h"
#include "testrun/run/entry.h"

namespace {

void says_which(std::string_view which) { std::cout << which << '\n'; }
void charlie() { says_which("charlie"); }
void alpha() { says_which("alpha"); }
void bravo() { says_which("bravo"); }

testrun::TestDescriptor unpositioned(std::string_view name) {
  testrun::TestDescriptor d;
  d.name = name;
  d.test_fn = alpha;
  return d;
}

const testrun::TestDescriptor unordered[] = {
    testrun::test_case("charlie", charlie),
    testrun::test_case("alpha", alpha),
    testrun::test_case("bravo", bravo),
};

const testrun::TestDescriptor duplicates[] = {
    testrun::test_case("bravo", bravo),
    testrun::test_case("alpha", alpha),
    unpositioned("charlie"),
    testrun::test_case("bravo", charlie),
    unpositioned("charlie"),
};

}  // namespace

int main() {
  const char* setting = std::getenv("TABLE_FIXTURE_DUPLICATES");
  if (setting != nullptr && std::string_view(setting) == "1") {
    testrun::run_registry(duplicates);
  } else {
    testrun::run_registry(unordered);
  }
}
