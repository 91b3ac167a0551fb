#pragma once
// IWYU pragma: private
// The functions an ELF file names in its symbol table (`.symtab`, else `.dynsym`),
// by address, with their names demangled once as they are read, so that a lookup
// afterwards allocates nothing and takes no lock (a signal handler may make it).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/symbols/elf_image.h"

namespace testrun::symbols {

class FunctionSymbols {
 public:
  FunctionSymbols() = default;
  static FunctionSymbols read(const ElfImage& image);

  // The name of the function whose code holds `address` (an address of the file's
  // own layout), or empty.
  std::string_view name_at(std::uint64_t address) const;
  // The address of the first function named `name` exactly (demangled), if any.
  std::optional<std::uint64_t> address_of(std::string_view name) const;
  std::size_t size() const { return functions_.size(); }

 private:
  struct Function {
    std::uint64_t address;
    std::uint64_t size;
    std::uint32_t name_offset;
    std::uint32_t name_size;
  };
  std::string_view name_of(const Function& function) const;

  std::vector<Function> functions_;  // by address
  std::string names_;
};

// The demangled form of a C++ symbol name, or the name itself.
std::string demangled(std::string_view name);

}  // namespace testrun::symbols
