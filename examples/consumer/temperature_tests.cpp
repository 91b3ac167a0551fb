// The temperature library's tests, registered with the runner: each is a CTest test
// of its own through testrun_discover_tests().
#include <testrun/table.h>

#include <optional>
#include <string_view>

#include "temperature.h"

namespace {

void freezing_and_boiling() {
  testrun::check_eq(temperature::to_fahrenheit(0.0), 32.0);
  testrun::check_eq(temperature::to_fahrenheit(100.0), 212.0);
}

void round_trip() {
  // Each value stays whole at every step, as 50 goes through 450, 90 and 122, so no rounding
  // disturbs the comparison.
  for (const double celsius : {-40.0, 0.0, 50.0, 100.0}) {
    testrun::check_eq(temperature::to_celsius(temperature::to_fahrenheit(celsius)), celsius);
  }
}

void parses_both_units() {
  testrun::check_eq(temperature::parse_celsius("21.5C"), std::optional<double>(21.5));
  // The result is Celsius whichever unit was given: (212 - 32) * 5 / 9 = 100.
  testrun::check_eq(temperature::parse_celsius("212F"), std::optional<double>(100.0));
}

void rejects_other_text() {
  // The texts fail at different steps: "" and "C" are too short, "21", "21K" and "21C " end in no
  // known unit, and "2x1C" stops strtod at the x.
  for (const std::string_view text : {"", "C", "21", "21K", "2x1C", "21C "}) {
    testrun::check(!temperature::parse_celsius(text), "text without a number and unit is rejected");
  }
}

// Conversions on two threads of the test's own: their checks fail the test at join().
void converts_on_threads() {
  testrun::thread freezing([] { testrun::check_eq(temperature::to_fahrenheit(0.0), 32.0); });
  testrun::thread boiling([] { testrun::check_eq(temperature::to_fahrenheit(100.0), 212.0); });
  freezing.join();
  boiling.join();
}

// Fails whenever it runs; its registry entry sets the ignore flag.
void kelvin_scale() { testrun::fail("not written yet"); }

const testrun::TestDescriptor registry[] = {
    testrun::test_case("conversion: freezing and boiling", freezing_and_boiling),
    [] {
      // Built in a lambda called on the spot, because the ignore fields are set after test_case
      // returns the descriptor.
      testrun::TestDescriptor d = testrun::test_case("conversion: kelvin", kelvin_scale);
      d.ignore = true;
      d.ignore_message = "the Kelvin scale comes next";
      return d;
    }(),
    testrun::test_case("conversion: on threads", converts_on_threads),
    testrun::test_case("conversion: round trip", round_trip),
    testrun::test_case("parse: both units", parses_both_units),
    testrun::test_case("parse: rejects other text", rejects_other_text),
};

}  // namespace

int main() { testrun::run_registry(registry); }
