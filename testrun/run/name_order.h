#pragma once
// IWYU pragma: private
// The registry in the order the runner promises: ascending byte order of names, each
// name once.

#include <span>
#include <string>
#include <vector>

#include "testrun/core/descriptor.h"

namespace testrun {

// A registry sorted by name. A table already in order is used as it is; one out of
// order is copied and sorted stably.
class NameOrder {
 public:
  explicit NameOrder(std::span<const TestDescriptor> registry);
  NameOrder(const NameOrder&) = delete;
  NameOrder& operator=(const NameOrder&) = delete;

  std::span<const TestDescriptor> tests() const { return tests_; }

 private:
  std::vector<TestDescriptor> sorted_;
  std::span<const TestDescriptor> tests_;
};

// The message naming every name that stands more than once in `in_order` (sorted by
// name) with the positions of all its descriptors; empty when every name is unique.
std::string duplicate_names_message(std::span<const TestDescriptor> in_order);

}  // namespace testrun
