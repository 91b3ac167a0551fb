/*
 * Builds the function and line tables of one ELF file and answers address lookups from both.
 * Loading by path maps the file and passes its bytes to from_bytes, so both ways in share one
 * parser.
 */
#include "testrun/symbols/module_symbols.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testrun::symbols {

ModuleSymbols ModuleSymbols::from_bytes(std::span<const unsigned char> file) {
  ModuleSymbols module;
  const std::optional<ElfImage> image = ElfImage::parse(file);
  if (!image) return module;
  module.functions_ = FunctionSymbols::read(*image);
  module.lines_ = LineTable::read(*image);
  return module;
}

ModuleSymbols ModuleSymbols::from_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat status {};
  // mmap refuses a length of zero, so an empty file has to stop here.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
    ::close(fd);
    return {};
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapping == MAP_FAILED) return {};
  // The tables must not keep views into the mapping, which ends before they are returned.
  ModuleSymbols module =
      from_bytes(std::span<const unsigned char>(static_cast<const unsigned char*>(mapping), size));
  ::munmap(mapping, size);
  return module;
}

SymbolicLocation ModuleSymbols::at(std::uint64_t address) const {
  return SymbolicLocation{functions_.name_at(address), lines_.line_at(address)};
}

}  // namespace testrun::symbols
