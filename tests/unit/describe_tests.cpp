// Tests of describe: the text failure messages show for values of every kind.
#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/run/entry.h"

namespace shop {

struct Money {
  long cents;
};
// Teaches describe the type, found by argument-dependent lookup.
std::string describe(const Money& money) { return std::to_string(money.cents) + " cents"; }

// With unsigned char underneath, the value 2 must come out as a number and not as a control
// character.
enum class Colour : unsigned char { red = 2 };
// An unscoped enumeration converts to an integer by itself, yet the expected text still carries
// its type name. The negative value shows that the sign of the underlying type is kept.
enum Size : long { small = -1 };

// Has neither a describe overload nor a stream operator, which makes it the example of a type
// without a printer.
struct Widget {
  int parts;
};

struct Labelled {
  int value;
};
// The only printing function Labelled has; it sits in shop so that argument-dependent lookup finds
// it.
std::ostream& operator<<(std::ostream& out, const Labelled& labelled) {
  return out << "label " << labelled.value;
}

}  // namespace shop

namespace {

using testrun::check_eq;
using testrun::describe;

// The actual text is owned because describe returns a temporary; the expected one can be a view
// because the cases use string literals, which outlive the list.
struct Case {
  std::string actual;
  std::string_view expected;
};

// Every describe call in a list has already run by the time the first comparison is made.
void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) check_eq(c.actual, std::string(c.expected));
}

void describes_texts_and_scalars() {
  // Without a closing zero, the text has to be bounded by the array's size; scanning for a
  // terminator would read past the end.
  const char unterminated[3] = {'a', 'b', 'c'};
  const char* no_text = nullptr;
  // A char is quoted as text while a signed char prints as a number. The two widest integers guard
  // the limits: the unsigned one does not fit a signed 64-bit type, and the minimum has no
  // positive counterpart to negate into.
  check_cases({
      {describe(std::string("a\"b\\c\n")), R"("a\"b\\c\n")"},
      {describe(std::string("\x1b")), R"("\u{1b}")"},
      {describe(std::string_view("view")), R"("view")"},
      {describe("literal"), R"("literal")"},
      {describe(unterminated), R"("abc")"},
      {describe(no_text), "nullptr"},
      {describe('q'), R"("q")"},
      {describe(true), "true"},
      {describe(false), "false"},
      {describe(-7), "-7"},
      {describe(static_cast<signed char>(-3)), "-3"},
      {describe(std::uint64_t{18446744073709551615U}), "18446744073709551615"},
      {describe(std::numeric_limits<long long>::min()), "-9223372036854775808"},
  });
}

void describes_floating_point_in_shortest_round_trip_form() {
  // The sum 0.1 + 0.2 is a different double from 0.3, so it needs all 17 digits to read back
  // unchanged. 0.1F gives "0.1" only if it is formatted as a float, since widening to double first
  // would expose extra digits. The product overflows to infinity, and negative zero keeps its
  // sign.
  check_cases({
      {describe(0.1 + 0.2), "0.30000000000000004"},
      {describe(0.3), "0.3"},
      {describe(0.1F), "0.1"},
      {describe(1e300 * 1e10), "inf"},
      {describe(-0.0), "-0"},
      {describe(1e-7), "1e-07"},
      {describe(123456789.0), "123456789"},
      {describe(2.5L), "2.5"},
  });
}

void describes_enumerations_pointers_and_null() {
  int value = 0;
  const int* no_value = nullptr;
  check_cases({
      {describe(shop::Colour::red), "shop::Colour(2)"},
      {describe(shop::small), "shop::Size(-1)"},
      {describe(std::byte{7}), "std::byte(7)"},
      {describe(nullptr), "nullptr"},
      {describe(no_value), "nullptr"},
  });
  // The address varies between runs, so the digits after the "0x" prefix are parsed back as
  // hexadecimal and compared with the pointer's value.
  const std::string address = describe(&value);
  check_eq(address.substr(0, 2), std::string("0x"));
  check_eq(std::stoull(address.substr(2), nullptr, 16), reinterpret_cast<std::uintptr_t>(&value));
}

// Called out of line: inlined into a caller that builds the variant, g++ 12 with the
// address sanitizer warns that the string alternative may be read uninitialised.
[[gnu::noinline]] std::string describe_variant(const std::variant<int, std::string>& value) {
  return describe(value);
}

void describes_wrappers_and_tuples() {
  // An optional is wrapped in Some(...) or shown as None, whereas a variant shows just the value
  // it holds. Inner values follow their own rules, so text and chars stay quoted inside pairs and
  // tuples.
  check_cases({
      {describe(std::optional<int>()), "None"},
      {describe(std::optional<std::string>("x")), R"(Some("x"))"},
      {describe_variant(std::variant<int, std::string>("held")), R"("held")"},
      {describe_variant(std::variant<int, std::string>(4)), "4"},
      {describe(std::pair<int, std::string>(1, "a")), R"((1, "a"))"},
      {describe(std::tuple<>()), "()"},
      {describe(std::tuple<int, double, char>(1, 2.5, 'c')), R"((1, 2.5, "c"))"},
  });
}

void describes_ranges_element_by_element() {
  const std::array<int, 3> numbers{1, 2, 3};
  const int plain[2] = {4, 5};
  // Sequences use brackets, sets and maps braces. The associative containers print in iteration
  // order, so {3, 1} becomes {1, 3}, and map entries read key: value instead of as pairs. The
  // plain array must not decay to a pointer, and vector<bool> yields proxy objects that still have
  // to read as true or false.
  check_cases({
      {describe(std::vector<std::string>{"a", "b"}), R"(["a", "b"])"},
      {describe(std::vector<int>()), "[]"},
      {describe(numbers), "[1, 2, 3]"},
      {describe(std::span<const int>(numbers).subspan(1)), "[2, 3]"},
      {describe(plain), "[4, 5]"},
      {describe(std::set<int>{3, 1}), "{1, 3}"},
      {describe(std::map<std::string, int>{{"b", 2}, {"a", 1}}), R"({"a": 1, "b": 2})"},
      {describe(std::vector<bool>{true, false}), "[true, false]"},
      {describe(std::vector<std::vector<double>>{{0.5}, {}}), "[[0.5], []]"},
  });
}

void describes_user_types_through_their_own_functions() {
  // A type's own text is also used inside containers, optionals and pairs. The path must be
  // treated as one text: iterating over a path yields further paths, so describing it as a range
  // would never reach a plain element.
  check_cases({
      {describe(shop::Money{250}), "250 cents"},
      {describe(std::vector<shop::Money>{{1}, {2}}), "[1 cents, 2 cents]"},
      {describe(std::optional<shop::Money>(shop::Money{3})), "Some(3 cents)"},
      {describe(std::pair<shop::Money, int>({4}, 5)), "(4 cents, 5)"},
      {describe(shop::Labelled{9}), "label 9"},
      {describe(std::filesystem::path("/a/b")), R"("/a/b")"},
  });
}

void describes_a_type_without_printer_by_its_name() {
  // Only the type name is shown, so the 3 in the first Widget leaves no trace, and the same
  // fallback applies to elements of a range.
  check_cases({
      {describe(shop::Widget{3}), "<shop::Widget>"},
      {describe(std::vector<shop::Widget>{{1}}), "[<shop::Widget>]"},
      {describe(std::any()), "<std::any>"},
  });
}

// A test function runs only if it is listed here; the names are in ascending order.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("describes_a_type_without_printer_by_its_name",
                       describes_a_type_without_printer_by_its_name),
    testrun::test_case("describes_enumerations_pointers_and_null", describes_enumerations_pointers_and_null),
    testrun::test_case("describes_floating_point_in_shortest_round_trip_form",
                       describes_floating_point_in_shortest_round_trip_form),
    testrun::test_case("describes_ranges_element_by_element", describes_ranges_element_by_element),
    testrun::test_case("describes_texts_and_scalars", describes_texts_and_scalars),
    testrun::test_case("describes_user_types_through_their_own_functions",
                       describes_user_types_through_their_own_functions),
    testrun::test_case("describes_wrappers_and_tuples", describes_wrappers_and_tuples),
};

}  // namespace

int main() { testrun::run_registry(registry); }
