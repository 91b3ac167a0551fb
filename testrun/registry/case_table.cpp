/*
 * Turns a table of cases into one test per value. add_case_tests keeps each name and call in the
 * RegisteredTests, and the descriptor refers to them there. invoke_case later runs the body on the
 * value in place, so the table's storage must stay put until then.
 */
#include "testrun/registry/case_table.h"

#include <iostream>
#include <string>
#include <string_view>

#include "testrun/registry/registered_tests.h"

namespace testrun {
namespace {

// A case's body, as the runner calls a callable test.
TestResult invoke_case(const void* target) {
  const auto& call = *static_cast<const detail::RegisteredTests::CaseCall*>(target);
  call.run(call.value);
  // Means only that nothing was thrown; run can also return after counted failed expectations.
  return TestResult::success();
}

}  // namespace

void detail::write_case_note(const DescriptionSink& description) {
  std::string note = "note: param = ";
  note += std::string_view(description.text().data(), description.text().size());
  note += '\n';
  std::cerr << note << std::flush;
}

std::string detail::case_suffix(std::size_t index, std::size_t count) {
  // The index must be below count, or the padding length could wrap. With count 11, index 3 gives
  // "03".
  const std::string widest = std::to_string(count == 0 ? 0 : count - 1);
  std::string digits = std::to_string(index);
  return std::string(widest.size() - digits.size(), '0') + digits;
}

void detail::add_case_tests(const void* site_pointer, RegisteredTests& into) {
  const auto& site = *static_cast<const CaseTableSite*>(site_pointer);
  const CaseValues values = site.values();
  const std::string_view table_name(site.name.data(), site.name.size());
  for (std::size_t i = 0; i < values.count; ++i) {
    const void* value = static_cast<const char*>(values.first) + i * site.value_size;
    std::string name(table_name);
    name += '/';
    if (site.name_of != nullptr) {
      const TextView own = site.name_of(value);
      name.append(own.data(), own.size());
    } else {
      name += case_suffix(i, values.count);
    }
    TestDescriptor d = registered_descriptor(into.keep_name(std::move(name)), table_name.size(),
                                             site.position, site.options);
    // The list's nodes never move, so this pointer survives later additions.
    d.test_fn = CallableTest{&invoke_case, into.keep_case({site.run, value})};
    into.add(d);
  }
}

}  // namespace testrun
