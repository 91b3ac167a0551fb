#pragma once
// IWYU pragma: private
// The source lines of a program's code, from its DWARF `.debug_line` section
// (versions 2 to 5), read as hostile input: a unit that is truncated or garbled is
// dropped from where it goes wrong, and nothing is read outside the section.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/symbols/elf_image.h"

namespace testrun::symbols {

struct SourceLine {
  std::string_view file;
  std::uint32_t line = 0;
};

// The sections the reader takes: the line program, and the string sections its
// version 5 headers may point into.
struct LineSections {
  std::span<const unsigned char> debug_line;
  std::span<const unsigned char> debug_line_str;
  std::span<const unsigned char> debug_str;
};

class LineTable {
 public:
  LineTable() = default;
  static LineTable read(const LineSections& sections);
  static LineTable read(const ElfImage& image);

  // The source line of the instruction at `address` (of the file's own layout),
  // if the table covers it. Allocates nothing.
  std::optional<SourceLine> line_at(std::uint64_t address) const;
  std::size_t size() const { return rows_.size(); }

 private:
  friend class LineProgram;
  struct Row {
    std::uint64_t address;
    std::uint32_t line;
    std::uint32_t file;  // index into files_, or end_of_sequence
  };
  static constexpr std::uint32_t end_of_sequence = UINT32_MAX;

  std::vector<Row> rows_;  // by address; a sequence's end is a row of its own
  std::vector<std::string> files_;
};

}  // namespace testrun::symbols
