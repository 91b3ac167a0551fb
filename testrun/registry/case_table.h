#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// TESTRUN_CASES: one body run over a table of values, each value a test of its own.
//
//   struct Trim { std::string_view input, expected; };
//   constexpr Trim trim_cases[] = {{"  a", "a"}, {"a  ", "a"}};
//   TESTRUN_CASES(trims, trim_cases) {
//     testrun::check_eq(trim(param.input), param.expected);
//   }
//
// registers `trims/0` and `trims/1`: the table's name, a slash and the value's index,
// padded with zeros to the width of the largest index so that name order is table
// order. A value with a member `name` (a text) names its case instead:
// `trims/<name>`. The body sees the value as `param`. The table is any array or
// contiguous container (std::array, std::vector) with static storage duration; it
// is read when the tests are gathered, at the start of main. When a case fails, a
// note with the value's description follows the failure report (for a value that
// has no description of its own, its type and name: `<Trim> named "leading"`).

#include <cstddef>
#include <iosfwd>
#include <type_traits>
#include <utility>

#include "testrun/check/check.h"
#include "testrun/check/describe.h"
#include "testrun/check/range_difference.h"
#include "testrun/core/source_position.h"
#include "testrun/core/text_view.h"
#include "testrun/registry/registration.h"
#include "testrun/registry/test_macros.h"
#include "testrun/registry/test_options.h"

namespace testrun {
// The machinery of TESTRUN_CASES: not for user code.
namespace detail {

// What TESTRUN_CASES takes as a table: an array, or a contiguous container.
template <class Table>
concept case_table = std::is_array_v<Table> || requires(const Table& table) {
  table.data();
  table.size();
};

// The stand-in value of something that is no table, so that the macro's
// static_assert is the one error about it.
struct NotACaseTable {};

template <class Table>
struct case_table_value {
  using type = NotACaseTable;
};
template <case_table Table>
struct case_table_value<Table> {
  using type = range_element_t<Table>;
};

template <class Table>
using case_value_t = typename detail::case_table_value<std::remove_cvref_t<Table>>::type;

// The values of a table: the first and how many.
struct CaseValues {
  const void* first;
  std::size_t count;
};

template <class Table>
CaseValues case_values(const Table& table) {
  if constexpr (std::is_array_v<Table>) {
    return {table, std::extent_v<Table>};
  } else if constexpr (detail::case_table<Table>) {
    return {table.data(), table.size()};
  } else {
    return {nullptr, 0};  // no table: the macro's static_assert names it
  }
}

// A table of cases as TESTRUN_CASES records it, its value type erased.
struct CaseTableSite {
  TextView name;
  SourcePosition position;  // of the name
  CaseValues (*values)();
  std::size_t value_size;
  // Runs the body on a value, and writes the value's note when the case failed.
  void (*run)(const void* value);
  // The value's own name, for values with a `name`; else null.
  TextView (*name_of)(const void* value);
  TestOptions options;
};

// Adds one test per value of the CaseTableSite at `site`.
void add_case_tests(const void* site, RegisteredTests& into);

// Writes "note: param = <description>" to the test's error stream.
void write_case_note(const DescriptionSink& description);

template <class Value>
void write_case_value_description(DescriptionSink& sink, const Value& value) {
  if constexpr (!describable<Value> && requires { TextView(value.name); }) {
    write_named_case(sink, type_name<Value>(), TextView(value.name));
  } else {
    write_description(sink, value);
  }
}

// A case's value as its note shows it: its description, or for a value with no
// description of its own but a `name`, its type and that name.
template <class Value, class String = std::string>
String case_value_description(const Value& value) {
  detail::DescriptionSink sink;
  detail::write_case_value_description(sink, value);
  String text;
  sink.give_to(&text);
  return text;
}

// The name of case `index` of `count`: the index padded with zeros to the width of
// `count - 1`.
std::string case_suffix(std::size_t index, std::size_t count);

template <class Value>
void write_case_value_note(const Value& value) {
  detail::DescriptionSink sink;
  detail::write_case_value_description(sink, value);
  detail::write_case_note(sink);
}

// Runs `body` on the value at `target`; a failed case is followed by its note.
template <class Value, void (*body)(const Value&)>
void run_case(const void* target) {
  const Value& value = *static_cast<const Value*>(target);
  const std::size_t failed_before = detail::failed_expectation_count();
  try {
    body(value);
  } catch (...) {
    write_case_value_note(value);
    throw;
  }
  if (detail::failed_expectation_count() != failed_before) write_case_value_note(value);
}

template <class Value>
TextView case_name(const void* value) {
  return TextView(static_cast<const Value*>(value)->name);
}

template <class Value>
constexpr TextView (*case_namer())(const void*) {
  if constexpr (requires(const Value& value) { TextView(value.name); }) {
    return &case_name<Value>;
  } else {
    return nullptr;
  }
}

}  // namespace detail
}  // namespace testrun

// A table that is not one is named before the compiler's own errors about it; the
// table is named twice only, so that a wrong name is reported twice only.
#define TESTRUN_CASES(name, table, ...)                                                                   \
  using testrun_table_##name = decltype(table);                                                           \
  static_assert(::testrun::detail::case_table<::std::remove_cvref_t<testrun_table_##name>>,               \
                "TESTRUN_CASES(" #name ", " #table                                                        \
                "): the table must be an array or a contiguous container (std::array, "                   \
                "std::vector) of cases");                                                                 \
  static void testrun_cases_##name(const ::testrun::detail::case_value_t<testrun_table_##name>& param);   \
  static constexpr ::testrun::detail::CaseTableSite testrun_site_##name{                                  \
      #name,                                                                                              \
      ::testrun::detail::name_position(::testrun::SourcePosition::current(), sizeof("TESTRUN_CASES") - 1, \
                                       TESTRUN_ARGUMENTS_SIZE_(#name ", " #table, #__VA_ARGS__)),         \
      [] { return ::testrun::detail::case_values(table); },                                               \
      sizeof(::testrun::detail::case_value_t<testrun_table_##name>),                                      \
      &::testrun::detail::run_case<::testrun::detail::case_value_t<testrun_table_##name>,                 \
                                   &testrun_cases_##name>,                                                \
      ::testrun::detail::case_namer<::testrun::detail::case_value_t<testrun_table_##name>>(),             \
      TESTRUN_OPTIONS_(__VA_ARGS__)};                                                                     \
  static const ::testrun::detail::Registration testrun_registration_##name{                               \
      &testrun_site_##name, &::testrun::detail::add_case_tests, ::testrun::detail::unit_registrations};   \
  static void testrun_cases_##name(const ::testrun::detail::case_value_t<testrun_table_##name>& param)
