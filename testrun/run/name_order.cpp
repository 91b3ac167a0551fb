/*
 * Puts the registry in name order and, from a list in that order, builds the message about
 * repeated names. Equal names stand side by side after sorting, so one pass finds each group.
 * Positions within a group are sorted again by source.
 */
#include "testrun/run/name_order.h"

#include <algorithm>
#include <tuple>

#include "testrun/check/check.h"

namespace testrun {
namespace {

bool name_before(const TestDescriptor& a, const TestDescriptor& b) { return a.name < b.name; }

std::string position_of(const TestDescriptor& d) {
  // A descriptor without a path also sorts first in position_before, as an empty path is less than
  // any other.
  if (d.source_path.empty()) return "an unknown position";
  return std::string(d.source_path) + ":" + std::to_string(d.start_line) + ":" + std::to_string(d.start_col);
}

bool position_before(const TestDescriptor* a, const TestDescriptor* b) {
  return std::tie(a->source_path, a->start_line, a->start_col) <
         std::tie(b->source_path, b->start_line, b->start_col);
}

// "duplicate test name "<name>": registered at <position> and at <position>", the
// positions in source order so that the message does not depend on the link order.
std::string duplicate_line(std::span<const TestDescriptor> same_name) {
  std::vector<const TestDescriptor*> entries;
  for (const TestDescriptor& d : same_name) entries.push_back(&d);
  std::stable_sort(entries.begin(), entries.end(), position_before);
  std::string line =
      "duplicate test name " + testrun::detail::quoted(same_name.front().name) + ": registered at ";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Three entries read "at A, at B and at C"; two read "at A and at B".
    if (i != 0) line += i + 1 == entries.size() ? " and at " : ", at ";
    line += position_of(*entries[i]);
  }
  return line;
}

}  // namespace

NameOrder::NameOrder(std::span<const TestDescriptor> registry) : tests_(registry) {
  if (std::is_sorted(registry.begin(), registry.end(), name_before)) return;
  sorted_.assign(registry.begin(), registry.end());
  std::stable_sort(sorted_.begin(), sorted_.end(), name_before);
  // The view now points into this object's own vector; without a copy it points into the caller's
  // table, which must outlive this object.
  tests_ = sorted_;
}

std::string duplicate_names_message(std::span<const TestDescriptor> in_order) {
  std::string message;
  for (std::size_t first = 0; first < in_order.size();) {
    std::size_t end = first + 1;
    while (end < in_order.size() && in_order[end].name == in_order[first].name) ++end;
    // For names a, b, b the second group has first 1 and end 3, so two descriptors are reported.
    if (end - first > 1) {
      if (!message.empty()) message += "\nerror: ";
      message += duplicate_line(in_order.subspan(first, end - first));
    }
    first = end;
  }
  return message;
}

}  // namespace testrun
