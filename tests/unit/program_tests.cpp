// Tests of reading other frameworks' programs: GoogleTest's listing, its filter
// syntax and its result stream, hostile input included.
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/programs/gtest_filter.h"
#include "testrun/programs/gtest_listing.h"
#include "testrun/programs/gtest_stream.h"
#include "testrun/run/entry.h"

namespace {

using testrun::check;
using testrun::check_eq;

void filters_select_as_gtest_does() {
  struct Case {
    const char* filter;
    const char* name;
    bool selected;
  };
  const Case cases[] = {
      {"*", "Suite.Test", true},
      {"", "Suite.Test", true},
      {"Suite.*", "Suite.Test", true},
      {"Suite.*", "Other.Test", false},
      {"Suite.*:-*.Slow", "Suite.Slow", false},
      {"Suite.*:-*.Slow", "Suite.Fast", true},
      {"-*.Slow", "Other.Fast", true},
      {"-*.Slow", "Other.Slow", false},
      {"A.*:B.*", "B.x", true},
      {"Suite.T?st", "Suite.Test", true},
      {"Suite.T?st", "Suite.Tst", false},
      {"*/Suite.Test/*", "Prefix/Suite.Test/0", true},
      {"Suite/*.Test", "Suite/0.Test", true},
      {"Suite.Test", "Suite.Test2", false},
      {"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& c : cases) check_eq(testrun::gtest_filter_selects(c.filter, c.name), c.selected);
}

std::string listed(const char* output) {
  const auto tests = testrun::parse_gtest_listing(output);
  if (!tests) return "not a listing";
  std::string text;
  for (const auto& test : *tests) {
    text += test.name;
    if (!test.parameter.empty()) text += " [" + test.parameter + "]";
    if (test.ignored) text += " ignored";
    text += ";";
  }
  return text;
}

void listings_are_read_or_told_apart() {
  struct Case {
    const char* output;
    const char* expected;
  };
  const Case cases[] = {
      {"Suite.\n  A\n  B\n", "Suite.A;Suite.B;"},
      {"Running main() from gmock_main.cc\nSuite.\n  A\n", "Suite.A;"},
      {"Typed/0.  # TypeParam = int\n  Is\n", "Typed/0.Is [TypeParam = int];"},
      {"Prefix/Values.\n  Is/0  # GetParam() = 3\n", "Prefix/Values.Is/0 [GetParam() = 3];"},
      {"Suite.\n  DISABLED_A\nDISABLED_S.\n  B\nP/DISABLED_S.\n  C\n",
       "Suite.DISABLED_A ignored;DISABLED_S.B ignored;P/DISABLED_S.C ignored;"},
      {"Suite.\n  A\nbye\n", "Suite.A;"},
      {"", "not a listing"},
      {"all tests passed\n", "not a listing"},
      {"Suite.\nOther.\n  A\n", "not a listing"},
      {"Suite.\n  A\nnoise\nOther.\n  B\n", "not a listing"},
      {"Ends with a dot.\n", "not a listing"},
  };
  for (const auto& c : cases) check_eq(listed(c.output), std::string(c.expected));
}

void stream_values_are_decoded_leniently() {
  check_eq(testrun::url_decode("a%3Db%26c%25d%0Ae"), std::string("a=b&c%d\ne"));
  check_eq(testrun::url_decode("100%"), std::string("100%"));
  check_eq(testrun::url_decode("%zz%4"), std::string("%zz%4"));
  const auto event = testrun::parse_stream_line("event=TestPartResult&file=a.cc&line=12&message=x%3Dy&extra");
  check_eq(event.event, std::string("TestPartResult"));
  check_eq(std::string(event.field("file").value_or("")), std::string("a.cc"));
  check_eq(std::string(event.field("line").value_or("")), std::string("12"));
  check_eq(std::string(event.field("message").value_or("")), std::string("x=y"));
  check_eq(event.field("extra").has_value(), true);
  check_eq(!event.field("missing").has_value(), true);
}

void stream_lines_arrive_in_pieces_and_within_a_bound() {
  testrun::StreamLines lines(22);
  check_eq(lines.feed("event=Test").empty(), true);
  auto events = lines.feed("Start&name=A\nevent=TestEnd&passed=1&elapsed_time=0ms\nevent=");
  check_eq(events.size(), std::size_t{2});
  check_eq(events[0].event, std::string("TestStart"));
  check_eq(std::string(events[0].field("name").value_or("")), std::string("A"));
  check_eq(std::string(events[1].field("passed").value_or("")), std::string("1"));
  check_eq(events[1].cut, true);  // 39 bytes against a bound of 22
  events = lines.feed(std::string(100000, 'x') + "\nevent=TestEnd\n");
  check_eq(events.size(), std::size_t{2});
  check_eq(events[0].cut, true);
  check_eq(events[1].event, std::string("TestEnd"));
  check_eq(!events[1].cut, true);
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("filters_select_as_gtest_does", filters_select_as_gtest_does),
    testrun::test_case("listings_are_read_or_told_apart", listings_are_read_or_told_apart),
    testrun::test_case("stream_values_are_decoded_leniently", stream_values_are_decoded_leniently),
    testrun::test_case("stream_lines_arrive_in_pieces_and_within_a_bound",
                       stream_lines_arrive_in_pieces_and_within_a_bound),
};

}  // namespace

int main() { testrun::run_registry(registry); }
