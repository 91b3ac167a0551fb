#pragma once
// IWYU pragma: private
// The runner's side of registration: the descriptors gathered from the program's
// registrations (registration.h), and the storage of what was made for them.

#include <cstddef>
#include <forward_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/core/descriptor.h"
#include "testrun/core/source_position.h"
#include "testrun/registry/registration.h"
#include "testrun/registry/test_options.h"

namespace testrun::detail {

// The descriptor of a test named `name` at `position`, with `options` applied; its
// name spans `name_size` characters of the source (less than the name for a case).
TestDescriptor registered_descriptor(std::string_view name, std::size_t name_size, SourcePosition position,
                                     const TestOptions& options);

// The descriptors gathered from the program's registrations, and the storage of
// the names and case calls made for them.
class RegisteredTests {
 public:
  // Every registration of the program, in the order the registrations were made.
  static RegisteredTests gather();

  RegisteredTests() = default;
  // Moves keep the descriptors' views of the kept names; a copy would not.
  RegisteredTests(RegisteredTests&&) = default;
  RegisteredTests& operator=(RegisteredTests&&) = default;
  RegisteredTests(const RegisteredTests&) = delete;
  RegisteredTests& operator=(const RegisteredTests&) = delete;
  ~RegisteredTests() = default;

  std::span<const TestDescriptor> descriptors() const { return descriptors_; }

  void add(const TestDescriptor& descriptor) { descriptors_.push_back(descriptor); }
  // Keeps `name` for as long as this object lives and returns a view of it.
  std::string_view keep_name(std::string name) { return names_.emplace_front(std::move(name)); }

  // A case of a table: its body runner and its value, kept as a test body's target.
  struct CaseCall {
    void (*run)(const void* value);
    const void* value;
  };
  const CaseCall* keep_case(CaseCall call) { return &cases_.emplace_front(call); }

 private:
  std::vector<TestDescriptor> descriptors_;
  std::forward_list<std::string> names_;
  std::forward_list<CaseCall> cases_;
};

}  // namespace testrun::detail
