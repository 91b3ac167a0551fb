#pragma once
// The form that declares a case of the parse suite, and the descriptor it yields.
//
//   TC(parse_setup) {
//     ...
//   }
//
// declares the case's function and a CaseSite recording its name and the line
// where the name stands; the name stands at column 4, after "TC(".

#include <cstddef>
#include <string_view>

#include "testrun/core/descriptor.h"
#include "tests/suite_checks.h"

namespace suite {

// Where a case stands in the suite's source, and its body.
struct CaseSite {
  std::string_view name;
  std::size_t line;
  testrun::PlainTestFunction body;
};

// The column of a case's name: the three characters "TC(" precede it.
inline constexpr std::size_t case_name_column = 4;

// The runner's record of a case: an integration test, not ignored, expected to
// pass, positioned at its name in the suite's source.
inline testrun::TestDescriptor descriptor_of(const CaseSite& site) {
  testrun::TestDescriptor descriptor;
  descriptor.name = site.name;
  descriptor.source_path = cli_parse_source_path;
  descriptor.start_line = site.line;
  descriptor.start_col = case_name_column;
  descriptor.end_line = site.line;
  descriptor.end_col = case_name_column + site.name.size();
  descriptor.test_kind = testrun::TestKind::Integration;
  descriptor.test_fn = site.body;
  return descriptor;
}

}  // namespace suite

// Declares the case `name`: its function, whose body follows, and `name##_site`.
#define TC(name)                                                     \
  void name();                                                       \
  constexpr ::suite::CaseSite name##_site{#name, __LINE__, &(name)}; \
  void name()
