#pragma once
// IWYU pragma: private
// The sections of a 64-bit little-endian ELF file, read from its bytes as hostile
// input: a truncated, garbled or foreign file gives no image, a section that lies
// outside the file gives no bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace testrun::symbols {

struct ElfSection {
  std::string_view name;
  std::uint32_t type = 0;
  std::uint64_t flags = 0;
  std::uint32_t link = 0;
  std::span<const unsigned char> bytes;  // empty for a section without file contents
};

class ElfImage {
 public:
  // Reads the section headers of `file` (which must outlive the image).
  static std::optional<ElfImage> parse(std::span<const unsigned char> file);

  // The first section named `name` with contents, or null.
  const ElfSection* find(std::string_view name) const;
  // The section at `index` of the header table, or null.
  const ElfSection* at(std::size_t index) const;

 private:
  std::vector<ElfSection> sections_;
};

}  // namespace testrun::symbols
