#include "testrun/registry/case_table.h"

#include <iostream>

namespace testrun {

void write_case_value_note(std::string_view description) {
  std::string note = "note: param = ";
  note += description;
  note += '\n';
  std::cerr << note << std::flush;
}

std::string case_suffix(std::size_t index, std::size_t count) {
  const std::string widest = std::to_string(count == 0 ? 0 : count - 1);
  std::string digits = std::to_string(index);
  return std::string(widest.size() - digits.size(), '0') + digits;
}

}  // namespace testrun
