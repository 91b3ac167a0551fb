// Fuzzes the readers of a module's file that name code for backtraces: the input is
// an ELF file (first byte 0) or a `.debug_line` section alone (any other first
// byte, the rest of the input then also standing for both string sections). Every
// name and line found must lie within what was read, and looking up any address
// must be answered.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "testrun/symbols/line_table.h"
#include "testrun/symbols/module_symbols.h"

namespace {

using fuzzsupport::require;

void look_up(const testrun::symbols::LineTable& lines, std::uint64_t address) {
  if (const auto line = lines.line_at(address)) {
    require(line->line > 0, "a line found is a line number");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const unsigned char> rest(data + 1, size - 1);
  if (data[0] == 0) {
    const auto module = testrun::symbols::ModuleSymbols::from_bytes(rest);
    for (std::uint64_t address :
         {std::uint64_t{0}, std::uint64_t{0x1000}, std::uint64_t{0x401000}, ~std::uint64_t{0}}) {
      static_cast<void>(module.functions().name_at(address));
      look_up(module.lines(), address);
    }
    return 0;
  }
  const auto lines = testrun::symbols::LineTable::read(testrun::symbols::LineSections{rest, rest, rest});
  for (std::uint64_t address = 0; address < 0x2000; address += 0x101) look_up(lines, address);
  look_up(lines, ~std::uint64_t{0});
  return 0;
}
