// Tests of the order the runner gives a registry and of its refusal of names
// registered twice.
#include <string>
#include <string_view>
#include <vector>

#include "testrun/run/name_order.h"
#include "testrun/testrun.h"

namespace {

void body() {}

testrun::TestDescriptor at(std::string_view name, std::string_view path = {}, std::size_t line = 0,
                           std::size_t column = 0) {
  testrun::TestDescriptor d;
  d.name = name;
  d.source_path = path;
  d.start_line = line;
  d.start_col = column;
  d.test_fn = body;
  return d;
}

// Each descriptor as "<name>@<line>", in the order given.
std::vector<std::string> names_and_lines(std::span<const testrun::TestDescriptor> tests) {
  std::vector<std::string> shown;
  for (const testrun::TestDescriptor& d : tests)
    shown.push_back(std::string(d.name) + "@" + std::to_string(d.start_line));
  return shown;
}

}  // namespace

TESTRUN_TEST(name_order_sorts_by_bytes_and_keeps_equal_names_in_table_order) {
  struct Case {
    std::vector<testrun::TestDescriptor> table;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{at("b", "f", 1), at("a", "f", 2)}, {"a@2", "b@1"}},
      {{at("a", "f", 1), at("b", "f", 2)}, {"a@1", "b@2"}},
      // Byte order: upper case before lower case, a prefix before its extensions.
      {{at("ab", "f", 1), at("a", "f", 2), at("B", "f", 3), at("a/1", "f", 4)},
       {"B@3", "a@2", "a/1@4", "ab@1"}},
      // Bytes above 0x7f come after ASCII.
      {{at("\xc3\xa9", "f", 1), at("z", "f", 2)}, {"z@2", "\xc3\xa9@1"}},
      // Stable: equal names keep the table's order.
      {{at("x", "f", 3), at("w", "f", 9), at("x", "f", 1), at("x", "f", 2)}, {"w@9", "x@3", "x@1", "x@2"}},
  };
  for (const Case& c : cases) {
    const testrun::NameOrder order(c.table);
    testrun::check_eq(names_and_lines(order.tests()), c.expected);
  }
}

TESTRUN_TEST(name_order_uses_a_table_in_order_as_it_is) {
  const std::vector<testrun::TestDescriptor> table = {at("a"), at("b"), at("c")};
  const testrun::NameOrder order(table);
  testrun::check(order.tests().data() == table.data(), "order.tests().data() == table.data()");
}

TESTRUN_TEST(duplicate_names_are_named_with_every_position) {
  struct Case {
    std::vector<testrun::TestDescriptor> sorted;
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{at("a", "f.cpp", 1, 2), at("b", "f.cpp", 3, 4)}, ""},
      {{at("a", "b.cpp", 7, 14), at("a", "a.cpp", 9, 14)},
       "duplicate test name \"a\": registered at a.cpp:9:14 and at b.cpp:7:14"},
      // Positions in source order: by path, then line, then column.
      {{at("t", "f.cpp", 10, 5), at("t", "f.cpp", 2, 9), at("t", "f.cpp", 10, 4)},
       "duplicate test name \"t\": registered at f.cpp:2:9, at f.cpp:10:4 and at f.cpp:10:5"},
      // A descriptor without a position, and a name that needs escapes.
      {{at("q\"\n"), at("q\"\n", "f.cpp", 1, 1)},
       "duplicate test name \"q\\\"\\n\": registered at an unknown position and at f.cpp:1:1"},
      // Several names: one line each, every line after the first with its own "error: ".
      {{at("a", "f.cpp", 1, 1), at("a", "f.cpp", 2, 1), at("b", "f.cpp", 3, 1), at("c", "f.cpp", 4, 1),
        at("c", "f.cpp", 5, 1)},
       "duplicate test name \"a\": registered at f.cpp:1:1 and at f.cpp:2:1\n"
       "error: duplicate test name \"c\": registered at f.cpp:4:1 and at f.cpp:5:1"},
  };
  for (const Case& c : cases) testrun::check_eq(testrun::duplicate_names_message(c.sorted), c.expected);
}
