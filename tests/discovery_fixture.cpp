// A program whose test names hold what command lines and CMake files treat specially:
// CTest runs each test by its exact name, so every name must come through discovery
// unchanged for its CTest test to pass.
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

void passes() {}

// In ascending byte order of names.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("$HOME ${PATH} $<CONFIG> @VAR@", passes),
    testrun::test_case("-leading dash", passes),
    testrun::test_case("[bracketed] ]==] ]] name", passes),
    testrun::test_case("back\\slash \\n \\\" not escapes\\", passes),
    [] {
      testrun::TestDescriptor d = testrun::test_case("ignored; with a semicolon", passes);
      d.ignore = true;
      return d;
    }(),
    testrun::test_case("quote \"double\" 'single'", passes),
    testrun::test_case("semi;colon;;twice", passes),
};

}  // namespace

int main() { testrun::run_registry(registry); }
