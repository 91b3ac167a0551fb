/*
 * Checks the ELF header and the bounds of the section header table, then records each section as
 * views into the caller's bytes. A bad header or table rejects the whole file, while a section
 * with bad bounds only ends up with empty bytes. Lookups by name or index then work on that list
 * alone.
 */
#include "testrun/symbols/elf_image.h"

#include <elf.h>

#include <cstring>

#include "testrun/symbols/byte_reader.h"

namespace testrun::symbols {

std::optional<ElfImage> ElfImage::parse(std::span<const unsigned char> file) {
  if (file.size() < sizeof(Elf64_Ehdr)) return std::nullopt;
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB) {
    return std::nullopt;
  }
  if (header.e_shentsize < sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum) {
    return std::nullopt;
  }
  const std::uint64_t table_size = std::uint64_t{header.e_shentsize} * header.e_shnum;
  // The offset is checked first so that the subtraction cannot wrap; adding offset and size
  // instead could overflow and pass.
  if (header.e_shoff > file.size() || table_size > file.size() - header.e_shoff) return std::nullopt;

  std::vector<Elf64_Shdr> headers(header.e_shnum);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    // Steps by the file's own entry size, which may be larger than the struct, and copies because
    // the bytes may not be aligned for it.
    std::memcpy(&headers[i], file.data() + header.e_shoff + i * header.e_shentsize, sizeof(Elf64_Shdr));
  }
  auto contents = [&file](const Elf64_Shdr& section) -> std::span<const unsigned char> {
    if (section.sh_type == SHT_NOBITS || section.sh_offset > file.size() ||
        section.sh_size > file.size() - section.sh_offset) {
      return {};
    }
    return file.subspan(static_cast<std::size_t>(section.sh_offset),
                        static_cast<std::size_t>(section.sh_size));
  };
  const std::span<const unsigned char> names = contents(headers[header.e_shstrndx]);

  ElfImage image;
  image.sections_.reserve(headers.size());
  for (const Elf64_Shdr& section : headers) {
    ElfSection read;
    read.name = string_at(names, section.sh_name);
    read.type = section.sh_type;
    read.flags = section.sh_flags;
    read.link = section.sh_link;
    // A compressed section's bytes are not what its readers expect.
    if ((section.sh_flags & SHF_COMPRESSED) == 0) read.bytes = contents(section);
    // Sections without bytes are added too, so that positions here match the header table's, which
    // link values refer to.
    image.sections_.push_back(read);
  }
  return image;
}

const ElfSection* ElfImage::find(std::string_view name) const {
  for (const ElfSection& section : sections_) {
    if (section.name == name && !section.bytes.empty()) return &section;
  }
  return nullptr;
}

const ElfSection* ElfImage::at(std::size_t index) const {
  return index < sections_.size() ? &sections_[index] : nullptr;
}

}  // namespace testrun::symbols
