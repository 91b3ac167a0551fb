/*
 * The map's keys view the names without copying them, so the names must outlive the index.
 */
#include "testrun/isolation/test_index.h"

namespace testrun {

TestIndex::TestIndex(std::span<const TestDescriptor> table_as_given) {
  positions_.reserve(table_as_given.size());
  // A repeated name keeps its first position: a, b, a gives a 0.
  for (std::size_t i = 0; i < table_as_given.size(); ++i) positions_.emplace(table_as_given[i].name, i);
}

std::optional<std::uint64_t> TestIndex::index_of(std::string_view name) const {
  const auto found = positions_.find(name);
  if (found == positions_.end()) return std::nullopt;
  return found->second;
}

}  // namespace testrun
