#pragma once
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
// order. A value with a member `name` (convertible to std::string_view) names its
// case instead: `trims/<name>`. The body sees the value as `param`. The table is any
// range with static storage duration (an array, a std::array, a std::vector); it is
// read when the tests are gathered, at the start of main. When a case fails, a note
// with the value's description follows the failure report (for a value that has no
// description of its own, its type and name: `<Trim> named "leading"`).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "testrun/check/check.h"
#include "testrun/core/source_position.h"
#include "testrun/registry/registration.h"
#include "testrun/registry/test_macros.h"
#include "testrun/registry/test_options.h"

namespace testrun {

template <class Table>
using case_value_t = std::remove_cvref_t<decltype(*std::begin(std::declval<const Table&>()))>;

// A table of cases as TESTRUN_CASES records it.
template <class Value>
struct CaseTableSite {
  std::string_view name;
  SourcePosition position;  // of the name
  void (*body)(const Value& param);
  std::span<const Value> (*values)();
  TestOptions options;
};

template <class Table>
std::span<const case_value_t<Table>> case_values(const Table& table) {
  return {std::data(table), std::size(table)};
}

// Writes the note that names a failed case's value to the test's error stream.
void write_case_value_note(std::string_view description);

// A case's value as its note shows it: its description, or for a value with no
// description of its own but a `name`, its type and that name.
template <class Value>
std::string case_value_description(const Value& value) {
  if constexpr (!detail::describable<Value> && requires { std::string_view(value.name); }) {
    return detail::describe_named_case(type_name<Value>(), std::string_view(value.name));
  } else {
    return describe(value);
  }
}

// The name of case `index` of `count`: the value's own name, or the index padded
// with zeros to the width of `count - 1`.
std::string case_suffix(std::size_t index, std::size_t count);

// Runs the body of `site` on the value at `target`.
template <const auto& site>
TestResult run_case(const void* target) {
  using Value = std::remove_cvref_t<decltype(*site.values().data())>;
  const Value& value = *static_cast<const Value*>(target);
  const std::size_t failed_before = detail::failed_expectation_count();
  try {
    site.body(value);
  } catch (...) {
    write_case_value_note(case_value_description(value));
    throw;
  }
  if (detail::failed_expectation_count() != failed_before)
    write_case_value_note(case_value_description(value));
  return TestResult::success();
}

// Adds one test per value of `site`.
template <const auto& site>
void add_cases(const void* /*site*/, RegisteredTests& into) {
  const auto values = site.values();
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string name(site.name);
    name += '/';
    if constexpr (requires { std::string_view(values[i].name); }) {
      name += std::string_view(values[i].name);
    } else {
      name += case_suffix(i, values.size());
    }
    TestDescriptor d =
        registered_descriptor(into.keep_name(std::move(name)), site.name.size(), site.position, site.options);
    d.test_fn = CallableTest{&run_case<site>, &values[i]};
    into.add(d);
  }
}

}  // namespace testrun

#define TESTRUN_CASES(name, table, ...)                                                                    \
  static void testrun_cases_##name(const ::testrun::case_value_t<decltype(table)>& param);                 \
  static constexpr ::testrun::CaseTableSite<::testrun::case_value_t<decltype(table)>> testrun_site_##name{ \
      #name,                                                                                               \
      ::testrun::name_position(::testrun::SourcePosition::current(), sizeof("TESTRUN_CASES") - 1,          \
                               TESTRUN_ARGUMENTS_SIZE_(#name ", " #table, #__VA_ARGS__)),                  \
      &testrun_cases_##name, [] { return ::testrun::case_values(table); }, TESTRUN_OPTIONS_(__VA_ARGS__)}; \
  static const ::testrun::Registration testrun_registration_##name{                                        \
      &testrun_site_##name, &::testrun::add_cases<testrun_site_##name>};                                   \
  static void testrun_cases_##name(const ::testrun::case_value_t<decltype(table)>& param)
