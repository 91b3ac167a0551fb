#pragma once
// IWYU pragma: private
// What one loaded module's file says about its code: function names and source
// lines, read once from the file and then only looked up.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "testrun/symbols/function_symbols.h"
#include "testrun/symbols/line_table.h"

namespace testrun::symbols {

struct SymbolicLocation {
  std::string_view function;  // empty when no symbol covers the address
  std::optional<SourceLine> line;
};

class ModuleSymbols {
 public:
  ModuleSymbols() = default;
  // Reads the file's bytes; nothing at all for a file that is not an ELF file.
  static ModuleSymbols from_bytes(std::span<const unsigned char> file);
  // Maps the file at `path` for the time of the read; a file that cannot be opened
  // or read gives a module without names.
  static ModuleSymbols from_file(const std::string& path);

  // The function and line at `address` of the file's own layout. Allocates nothing.
  SymbolicLocation at(std::uint64_t address) const;
  const FunctionSymbols& functions() const { return functions_; }
  const LineTable& lines() const { return lines_; }

 private:
  FunctionSymbols functions_;
  LineTable lines_;
};

}  // namespace testrun::symbols
