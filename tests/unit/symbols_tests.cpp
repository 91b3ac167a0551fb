// Tests of the readers that name code by its address: the ELF symbol table and the
// DWARF line table, on small programs built with each line-table version (their
// functions' lines found by the marker comments in their source), on a line
// program written here byte by byte, and on garbage: truncated, garbled and foreign
// files give fewer names or none, never a crash or a read outside the bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/run/entry.h"
#include "testrun/symbols/elf_image.h"
#include "testrun/symbols/line_table.h"
#include "testrun/symbols/module_symbols.h"

namespace {

using testrun::check;
using testrun::check_eq;
using testrun::symbols::LineSections;
using testrun::symbols::LineTable;
using testrun::symbols::ModuleSymbols;

std::filesystem::path folder_of(const char* setting, const char* fallback) {
  const char* value = std::getenv(setting);
  return value != nullptr ? value : fallback;
}

std::filesystem::path built(const std::string& name) {
  return folder_of("TOVRA_BUILD_DIR", "build") / "tests" / name;
}

std::vector<unsigned char> file_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The line of each "// line: <marker>" comment of a source file of the project.
std::map<std::string, std::uint32_t> marked_lines(const std::string& source) {
  std::ifstream file(folder_of("TOVRA_SOURCE_DIR", ".") / source);
  std::map<std::string, std::uint32_t> lines;
  const std::string marker = "// line: ";
  std::string text;
  for (std::uint32_t number = 1; std::getline(file, text); ++number) {
    const std::size_t found = text.find(marker);
    if (found != std::string::npos) lines[text.substr(found + marker.size())] = number;
  }
  return lines;
}

// Each function of the sample, by its demangled name, and its marker.
const std::pair<const char*, const char*> sample_functions[] = {{"add(int, int)", "add"},
                                                                {"sample::twice(int)", "twice"}};

void named_functions_have_their_marked_lines() {
  const auto lines = marked_lines("tests/line_sample.cpp");
  check_eq(lines.size(), std::size_t{2});
  for (const char* program : {"line_sample_dwarf4", "line_sample_dwarf5"}) {
    const ModuleSymbols module = ModuleSymbols::from_file(built(program).string());
    for (const auto& [function, marker] : sample_functions) {
      const std::optional<std::uint64_t> address = module.functions().address_of(function);
      check(address.has_value(), std::string(program) + ": " + function);
      // Any instruction of the function is named by it.
      check_eq(module.functions().name_at(*address), std::string_view(function));
      check_eq(module.functions().name_at(*address + 1), std::string_view(function));
      const auto line = module.lines().line_at(*address);
      check(line.has_value(), std::string(program) + ": no line for " + function);
      check_eq(line->file, std::string_view("tests/line_sample.cpp"));
      check_eq(line->line, lines.at(marker));
    }
    // Below the first function nothing is named.
    check(module.functions().name_at(0).empty(), program);
    check(!module.lines().line_at(0).has_value(), program);
  }
}

// `bytes` after their length, as 4 bytes of a 32-bit unit or header length.
std::vector<unsigned char> with_length(const std::vector<unsigned char>& bytes) {
  const auto length = static_cast<std::uint32_t>(bytes.size());
  // Sized once and filled in place: g++ 12 at -O3 misjudges an insert after a
  // four-byte initialiser as a copy out of bounds.
  std::vector<unsigned char> section(4 + bytes.size());
  for (std::size_t i = 0; i < 4; ++i) section[i] = static_cast<unsigned char>(length >> (8 * i));
  std::copy(bytes.begin(), bytes.end(), section.begin() + 4);
  return section;
}

// A line program written byte by byte (version 4, one file, one sequence): rows at
// 0x1000 (line 10), 0x1004 (line 12) and 0x1010 (line 11), ended at 0x1020.
std::vector<unsigned char> handmade_line_program() {
  std::vector<unsigned char> header = {
      1,                               // minimum instruction length
      1,                               // operations per instruction
      1,                               // default is_stmt
      static_cast<unsigned char>(-5),  // line base
      14,                              // line range
      13,                              // opcode base
      0,
      1,
      1,
      1,
      1,
      0,
      0,
      0,
      1,
      0,
      0,
      1,  // operands of the standard opcodes
      'd',
      'i',
      'r',
      0,
      0,  // include directories: "dir"
      'a',
      '.',
      'c',
      'c',
      0,
      1,
      0,
      0,
      0,  // files: "a.cc" in directory 1
  };
  std::vector<unsigned char> program = {
      0, 9, 2, 0x00, 0x10, 0, 0, 0, 0, 0, 0,  // set address 0x1000
      3, 9,                                   // advance line by 9: line 10
      1,                                      // copy
      // special opcode: address +4, line +2 ((4 * 14) + (2 - -5) + 13 = 76)
      76, 2, 12,  // advance pc by 12: 0x1010
      3, 0x7f,    // advance line by -1: line 11
      1,          // copy
      2, 16,      // advance pc by 16: 0x1020
      0, 1, 1,    // end of sequence
  };
  std::vector<unsigned char> unit = {4, 0};  // version
  const std::vector<unsigned char> header_with_length = with_length(header);
  unit.insert(unit.end(), header_with_length.begin(), header_with_length.end());
  unit.insert(unit.end(), program.begin(), program.end());
  return with_length(unit);
}

void handmade_line_program_gives_its_rows() {
  const std::vector<unsigned char> section = handmade_line_program();
  const LineTable table = LineTable::read(LineSections{section, {}, {}});
  const std::pair<std::uint64_t, std::uint32_t> expected[] = {{0x1000, 10}, {0x1003, 10}, {0x1004, 12},
                                                              {0x100f, 12}, {0x1010, 11}, {0x101f, 11}};
  for (const auto& [address, line] : expected) {
    const auto found = table.line_at(address);
    check(found.has_value(), std::to_string(address));
    check_eq(found->line, line);
    check_eq(found->file, std::string_view("dir/a.cc"));
  }
  // Outside the sequence: before it, and from its end on.
  check(!table.line_at(0xfff).has_value(), "before");
  check(!table.line_at(0x1020).has_value(), "at the end");
  check(!table.line_at(0x5000).has_value(), "after");
}

// A version 5 unit written byte by byte: one directory, a `.debug_line_str` offset;
// one file, its name inline and its directory a number; a row at 0x2000 (line 10)
// ended at 0x2008. `directories` is the directory list as written (its format and
// its entries).
std::vector<unsigned char> handmade_version_5_unit(const std::vector<unsigned char>& directories) {
  std::vector<unsigned char> header = {
      1, 1, 1, static_cast<unsigned char>(-5), 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
  header.insert(header.end(), directories.begin(), directories.end());
  const std::vector<unsigned char> files = {
      2, 1,   0x08, 2,   0x0f,  // format: the path inline, the directory a number
      1, 'b', '.',  'c', 'c',  0, 0,
  };
  header.insert(header.end(), files.begin(), files.end());
  const std::vector<unsigned char> program = {
      4, 0,                                   // set file 0
      0, 9, 2, 0x00, 0x20, 0, 0, 0, 0, 0, 0,  // set address 0x2000
      3, 9, 1,                                // line 10, copy
      2, 8, 0, 1,    1,                       // advance pc by 8, end of sequence
  };
  std::vector<unsigned char> unit = {5, 0, 8, 0};  // version, address size, selector size
  std::vector<unsigned char> header_with_length = with_length(header);
  unit.insert(unit.end(), header_with_length.begin(), header_with_length.end());
  unit.insert(unit.end(), program.begin(), program.end());
  return with_length(unit);
}

void handmade_version_5_unit_gives_its_rows() {
  const std::string line_strings("/elsewhere\0/src\0", 16);
  const std::span<const unsigned char> line_str(reinterpret_cast<const unsigned char*>(line_strings.data()),
                                                line_strings.size());
  // One directory: its path at offset 11 of `.debug_line_str`.
  const std::vector<unsigned char> section = handmade_version_5_unit({1, 1, 0x1f, 1, 11, 0, 0, 0});
  const LineTable table = LineTable::read(LineSections{section, line_str, {}});
  const auto found = table.line_at(0x2004);
  check(found.has_value(), "a row at 0x2004");
  check_eq(found->line, std::uint32_t{10});
  check_eq(found->file, std::string_view("/src/b.cc"));
  check(!table.line_at(0x2008).has_value(), "the sequence ends at 0x2008");

  // A list of entries without a format, whose count (2^35 - 1) would take no bytes
  // per entry: the unit is refused rather than counted through.
  const std::vector<unsigned char> formatless = handmade_version_5_unit({0, 0xff, 0xff, 0xff, 0xff, 0x7f});
  check(!LineTable::read(LineSections{formatless, line_str, {}}).line_at(0x2004).has_value(), "formatless");
}

// Headers a reader must refuse without dividing by zero or reading past the unit.
void broken_line_headers_give_no_rows() {
  const std::vector<unsigned char> good = handmade_line_program();
  const std::size_t header_start = 4 + 2 + 4;  // unit length, version, header length
  struct Damage {
    const char* name;
    std::size_t at;
    unsigned char value;
  };
  const Damage damages[] = {
      {"line range zero", header_start + 4, 0},
      {"opcode base zero", header_start + 5, 0},
      {"version 1", 4, 1},
      {"version 6", 4, 6},
      {"unit longer than the section", 3, 0x7f},
      {"header longer than the unit", header_start - 1, 0x7f},
  };
  for (const Damage& damage : damages) {
    std::vector<unsigned char> section = good;
    section[damage.at] = damage.value;
    const LineTable table = LineTable::read(LineSections{section, {}, {}});
    check(!table.line_at(0x1000).has_value(), damage.name);
  }
  // Every cut of the section: the rows before the cut, or none.
  for (std::size_t size = 0; size < good.size(); ++size) {
    const std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    const LineTable table = LineTable::read(LineSections{cut, {}, {}});
    const auto found = table.line_at(0x1000);
    check(!found || found->line == 10, "cut at " + std::to_string(size));
  }
}

// Garbage where a program's file should be: every prefix of a real file, bytes of
// it changed at random (in its section headers and line table too), and bytes that
// are no ELF file at all. The readers may find less, never crash.
void garbled_files_are_read_without_harm() {
  const std::vector<unsigned char> file = file_bytes(built("line_sample_dwarf5"));
  check(file.size() > 1000, "the sample program is built");
  const ModuleSymbols whole = ModuleSymbols::from_bytes(file);
  check(whole.functions().size() > 0 && whole.lines().size() > 0, "the whole file is named");
  const std::uint64_t add = whole.functions().address_of("add(int, int)").value();

  std::size_t named = 0;
  for (std::size_t size = 0; size < file.size(); size += 1 + size / 16) {
    const ModuleSymbols cut = ModuleSymbols::from_bytes(std::span(file.data(), size));
    named += cut.functions().name_at(add).empty() ? 0 : 1;
    static_cast<void>(cut.lines().line_at(add));
  }
  // A file cut anywhere before its section headers (at its end) has no sections.
  check_eq(named, std::size_t{0});

  std::mt19937 random(29);
  for (int round = 0; round < 400; ++round) {
    std::vector<unsigned char> garbled = file;
    const int changes = 1 + round % 16;
    for (int i = 0; i < changes; ++i) {
      garbled[random() % garbled.size()] = static_cast<unsigned char>(random());
    }
    const ModuleSymbols module = ModuleSymbols::from_bytes(garbled);
    for (std::uint64_t address = add; address < add + 64; address += 7) {
      static_cast<void>(module.functions().name_at(address));
      static_cast<void>(module.lines().line_at(address));
    }
  }
  for (int round = 0; round < 100; ++round) {
    std::vector<unsigned char> noise(static_cast<std::size_t>(random() % 4096));
    for (unsigned char& byte : noise) byte = static_cast<unsigned char>(random());
    // An ELF file's identification, of the machine's kind in even rounds (the
    // section headers are then read from noise), of another in odd ones.
    const unsigned char identification[] = {
        0x7f, 'E', 'L', 'F', static_cast<unsigned char>(round % 2 == 0 ? 2 : 1), 1};
    for (std::size_t i = 0; i < std::size(identification) && i < noise.size(); ++i)
      noise[i] = identification[i];
    const ModuleSymbols module = ModuleSymbols::from_bytes(noise);
    if (round % 2 == 1) check_eq(module.functions().size() + module.lines().size(), std::size_t{0});
    const LineTable table = LineTable::read(LineSections{noise, noise, noise});
    static_cast<void>(table.line_at(random()));
  }
}

void files_without_names_give_none() {
  // Missing, not a file, not an ELF file, and a program stripped of its symbols and
  // debug information.
  for (const std::string& path : {built("no_such_program").string(), built("").string(),
                                  (folder_of("TOVRA_SOURCE_DIR", ".") / "tests/line_sample.cpp").string()}) {
    const ModuleSymbols module = ModuleSymbols::from_file(path);
    check(module.functions().size() == 0 && module.lines().size() == 0, path);
  }
  const ModuleSymbols stripped = ModuleSymbols::from_file(built("backtrace_fixture_stripped").string());
  check_eq(stripped.lines().size(), std::size_t{0});
  check(!stripped.functions().address_of("testrun_test_crashes_three_calls_deep()").has_value(), "stripped");
  const ModuleSymbols whole = ModuleSymbols::from_file(built("backtrace_fixture").string());
  check(whole.functions().address_of("testrun_test_crashes_three_calls_deep()").has_value(), "with symbols");
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("broken_line_headers_give_no_rows", broken_line_headers_give_no_rows),
    testrun::test_case("files_without_names_give_none", files_without_names_give_none),
    testrun::test_case("garbled_files_are_read_without_harm", garbled_files_are_read_without_harm),
    testrun::test_case("handmade_line_program_gives_its_rows", handmade_line_program_gives_its_rows),
    testrun::test_case("handmade_version_5_unit_gives_its_rows", handmade_version_5_unit_gives_its_rows),
    testrun::test_case("named_functions_have_their_marked_lines", named_functions_have_their_marked_lines),
};

}  // namespace

int main() { testrun::run_registry(registry); }
