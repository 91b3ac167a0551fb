/*
 * Reads function symbols into an array sorted by address, with all demangled names packed into one
 * string that the entries refer to by offset and size. Reading does the costly work of demangling,
 * sorting and dropping duplicate addresses. Lookups then only search the array and return views
 * into the packed string, so a returned name must not outlive the object.
 */
#include "testrun/symbols/function_symbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "testrun/symbols/byte_reader.h"

namespace testrun::symbols {

std::string demangled(std::string_view name) {
  if (!name.starts_with("_Z")) return std::string(name);
  const std::string mangled(name);
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so free must release it; the status tells
  // whether the name could be demangled.
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && text ? std::string(text.get()) : mangled;
}

namespace {

const ElfSection* symbol_section(const ElfImage& image) {
  for (const char* name : {".symtab", ".dynsym"}) {
    const ElfSection* section = image.find(name);
    if (section != nullptr && (section->type == SHT_SYMTAB || section->type == SHT_DYNSYM)) return section;
  }
  return nullptr;
}

}  // namespace

FunctionSymbols FunctionSymbols::read(const ElfImage& image) {
  FunctionSymbols symbols;
  const ElfSection* table = symbol_section(image);
  if (table == nullptr) return symbols;
  const ElfSection* strings = image.at(table->link);
  if (strings == nullptr || strings->type != SHT_STRTAB) return symbols;

  const std::size_t count = table->bytes.size() / sizeof(Elf64_Sym);
  for (std::size_t i = 0; i < count; ++i) {
    Elf64_Sym symbol;
    std::memcpy(&symbol, table->bytes.data() + i * sizeof(Elf64_Sym), sizeof symbol);
    const unsigned type = ELF64_ST_TYPE(symbol.st_info);
    // Undefined symbols and those with value zero have no code in this file to look up.
    if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_shndx == SHN_UNDEF || symbol.st_value == 0) {
      continue;
    }
    const std::string_view raw = string_at(strings->bytes, symbol.st_name);
    if (raw.empty()) continue;
    const std::string name = demangled(raw);
    // Offsets are stored in 32 bits, so reading stops before the packed names outgrow them; the
    // functions read so far are kept.
    if (symbols.names_.size() + name.size() > UINT32_MAX) break;
    symbols.functions_.push_back(Function{symbol.st_value, symbol.st_size,
                                          static_cast<std::uint32_t>(symbols.names_.size()),
                                          static_cast<std::uint32_t>(name.size())});
    symbols.names_ += name;
  }
  // By address; of two names for one address (aliases), the larger function first.
  std::stable_sort(symbols.functions_.begin(), symbols.functions_.end(),
                   [](const Function& a, const Function& b) {
                     return a.address != b.address ? a.address < b.address : a.size > b.size;
                   });
  // unique keeps the first entry of each run of equal addresses, so the sort must come before it
  // for the larger function to survive.
  symbols.functions_.erase(
      std::unique(symbols.functions_.begin(), symbols.functions_.end(),
                  [](const Function& a, const Function& b) { return a.address == b.address; }),
      symbols.functions_.end());
  return symbols;
}

std::string_view FunctionSymbols::name_of(const Function& function) const {
  return std::string_view(names_).substr(function.name_offset, function.name_size);
}

std::string_view FunctionSymbols::name_at(std::uint64_t address) const {
  // Finds the first function that starts beyond the address; the one before it is the only
  // candidate.
  auto after = std::upper_bound(
      functions_.begin(), functions_.end(), address,
      [](std::uint64_t value, const Function& function) { return value < function.address; });
  if (after == functions_.begin()) return {};
  const Function& function = *(after - 1);
  // A function at 0x1000 of size 0x20 holds 0x101f but not 0x1020, so padding between functions
  // gets no name. One of unknown size (0) matches at its start only.
  const bool inside =
      function.size == 0 ? address == function.address : address - function.address < function.size;
  return inside ? name_of(function) : std::string_view{};
}

std::optional<std::uint64_t> FunctionSymbols::address_of(std::string_view name) const {
  // The array is ordered by address, not by name, so this is a linear scan, and the lowest address
  // wins among equal names.
  for (const Function& function : functions_) {
    if (name_of(function) == name) return function.address;
  }
  return std::nullopt;
}

}  // namespace testrun::symbols
