#pragma once
// IWYU pragma: private
// Where each test stands in the table as given, by name: run orders and requests
// to a spawner name a test by that position. Built once for a run and shared by
// every spawner of it, as building it costs time in proportion to the table.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "testrun/core/descriptor.h"

namespace testrun {

class TestIndex {
 public:
  explicit TestIndex(std::span<const TestDescriptor> table_as_given);

  // The position of the test named `name` in the table as given.
  std::optional<std::uint64_t> index_of(std::string_view name) const;

 private:
  std::unordered_map<std::string_view, std::uint64_t> positions_;
};

}  // namespace testrun
