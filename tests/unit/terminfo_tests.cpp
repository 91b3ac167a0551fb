// Tests of the terminal-capability database: finding entries, reading compiled
// entries (compared with the system's infocmp and tput), the capability terminal
// and the choice of the report output.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/run/entry.h"
#include "testrun/terminal/capability_terminal.h"
#include "testrun/terminal/choose_output.h"
#include "testrun/terminal/terminfo_names.h"
#include "testrun/terminal/terminfo_reader.h"
#include "testrun/terminal/terminfo_search.h"
#include "tests/unit/support/terminfo_tools.h"

namespace {

using testrun::check;
using testrun::check_eq;
using testrun::fail;
using testrun::TerminfoEntry;
using testrun::TerminfoError;
using testrun::TerminfoResult;
using testsupport::TemporaryFolder;

// An environment holding exactly `settings`.
testrun::EnvLookup environment(std::map<std::string, std::string> settings) {
  // The lookup owns the map, because it outlives the call that made it. A name that is not in the
  // map gives nothing, so the settings of the process running the tests do not show through.
  return [settings = std::move(settings)](std::string_view name) -> std::optional<std::string> {
    const auto found = settings.find(std::string(name));
    if (found == settings.end()) return std::nullopt;
    // A setting with an empty value is returned as an empty string, which differs from an unset
    // one; the search tests depend on this for TERMINFO_DIRS.
    return found->second;
  };
}

// The system database as a process without any database settings sees it.
const testrun::EnvLookup system_environment = environment({});

// The reference points into `result`. Callers that pass a temporary must copy the entry in the
// same statement, as the callers in this file do by storing or returning it by value.
const TerminfoEntry& entry_of(const TerminfoResult& result) {
  if (const auto* error = std::get_if<TerminfoError>(&result)) fail("entry not read: " + error->message);
  return std::get<TerminfoEntry>(result);
}

// The fixed text for a successful read lets the rejection tests compare plain strings: an entry
// that was wrongly accepted appears as a mismatch beside the expected message.
std::string error_of(const TerminfoResult& result) {
  if (const auto* error = std::get_if<TerminfoError>(&result)) return error->message;
  return "(read without error)";
}

// Looks up with no settings at all, which matches the environment that with_system_database()
// gives to infocmp and tput, so both sides read the same entry. The machine must have the entry
// installed.
TerminfoEntry read_system_entry(const std::string& name) {
  const auto path = testrun::find_terminfo_entry(name, system_environment);
  if (!path) fail("no entry for " + name);
  return entry_of(testrun::read_terminfo_file(*path));
}

// Compiles `source` into a new database folder.
void compile(const TemporaryFolder& database, std::string_view source) {
  // Checked first, since a folder that could not be created has an empty path and tic would then
  // be given no usable destination.
  check(database.created(), "database.created()");
  if (!testsupport::compile_entries(database.path(), source)) fail("tic failed on:\n" + std::string(source));
}

// Only TERMINFO is set. It is the first folder searched, so the compiled entry wins over a system
// entry of the same name.
TerminfoEntry read_compiled(const TemporaryFolder& database, const std::string& name) {
  const auto path = testrun::find_terminfo_entry(name, environment({{"TERMINFO", database.path()}}));
  if (!path) fail("no compiled entry for " + name);
  return entry_of(testrun::read_terminfo_file(*path));
}

// ---------------------------------------------------------------------------
// Entries of the system database, compared with infocmp and tput.

const std::vector<std::string> real_entries = {
    "xterm-256color", "xterm",          "linux",        "screen-256color", "vt100", "rxvt",
    "tmux-256color",  "putty-256color", "xterm-direct", "xterm-direct256", "dumb",  "ansi",
};

// Collects the capabilities that an entry really has, standard and extended together, in a set, so
// that the order in which the reader and infocmp list them does not matter.
std::set<std::string> names_present(const TerminfoEntry& entry) {
  std::set<std::string> names;
  // An entry may store fewer values than there are standard names, and the second bound keeps the
  // index inside the name table if it stores more. The same holds for the numbers and strings
  // below.
  for (std::size_t i = 0; i < entry.booleans.size() && i < testrun::standard_boolean_count; ++i) {
    if (entry.booleans[i]) names.emplace(testrun::standard_boolean_names[i]);
  }
  for (std::size_t i = 0; i < entry.numbers.size() && i < testrun::standard_number_count; ++i) {
    if (entry.numbers[i]) names.emplace(testrun::standard_number_names[i]);
  }
  for (std::size_t i = 0; i < entry.strings.size() && i < testrun::standard_string_count; ++i) {
    if (entry.strings[i]) names.emplace(testrun::standard_string_names[i]);
  }
  // The extended booleans are held as names alone: being in the collection means being set.
  for (const auto& name : entry.extended_booleans) names.insert(name);
  for (const auto& [name, value] : entry.extended_numbers) names.insert(name);
  for (const auto& [name, value] : entry.extended_strings) names.insert(name);
  return names;
}

// The capability names and the numbers that infocmp lists for an entry, one
// capability a line.
std::pair<std::set<std::string>, std::map<std::string, long>> infocmp_listing(const std::string& name) {
  // The option -1 puts each capability on a line of its own, which the parsing below needs, and -x
  // adds the extended capabilities that names_present() also reports.
  const auto result = testsupport::run_for_output(testsupport::with_system_database() + "infocmp -1 -x " +
                                                  testsupport::shell_quoted(name));
  if (result.status != 0) fail("infocmp failed for " + name);
  std::set<std::string> names;
  std::map<std::string, long> numbers;
  std::size_t start = 0;
  while (start < result.output.size()) {
    std::size_t end = result.output.find('\n', start);
    // A last line without a newline ends at the end of the output; `start` then moves past the
    // size and the loop stops.
    if (end == std::string::npos) end = result.output.size();
    const std::string line = result.output.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] != '\t') continue;  // comment and names lines
    // The search starts at 1 to skip the tab. In a line with a tab and "colors#0x100," the mark is
    // found at 7, so the name is the 6 characters from 1, "colors".
    const std::size_t name_end = line.find_first_of("#=@,", 1);
    const std::string capability = line.substr(1, name_end - 1);
    // An @ marks a cancelled capability, which the reader reports as absent, so it must not enter
    // the set. A line without a mark is tested first, because it has no character at name_end.
    if (name_end == std::string::npos || line[name_end] == '@') continue;
    names.insert(capability);
    // Base 0 accepts both decimal and hexadecimal, and the conversion stops at the comma: "0x100,"
    // gives 256.
    if (line[name_end] == '#') numbers[capability] = std::strtol(line.c_str() + name_end + 1, nullptr, 0);
  }
  return {names, numbers};
}

// Checks in two steps: first that both sides know the same capability names, then that each number
// infocmp lists has the same value in the entry. String values are left to the comparison with
// tput.
void reader_agrees_with_infocmp_on_real_entries() {
  for (const std::string& name : real_entries) {
    const TerminfoEntry entry = read_system_entry(name);
    const auto [names, numbers] = infocmp_listing(name);
    const std::set<std::string> ours = names_present(entry);
    // Both full lists go into the compared texts, so a failure shows the terminal and what each
    // side found.
    check_eq(name + ": " + testrun::describe(std::vector<std::string>(ours.begin(), ours.end())),
             name + ": " + testrun::describe(std::vector<std::string>(names.begin(), names.end())));
    const std::string entry_label = name + " ";
    for (const auto& [capability, value] : numbers) {
      const std::string label = entry_label + capability + "#";
      // A number the reader does not have shows as -1 beside the value from infocmp.
      check_eq(label + std::to_string(entry.number(capability).value_or(-1)), label + std::to_string(value));
    }
  }
}

// `arguments` goes to the shell unquoted on purpose, so that "cup 5 10" arrives as a capability
// and two parameters. Pass only fixed words from the tests here.
std::string tput_output(const std::string& name, const std::string& arguments) {
  const auto result = testsupport::run_for_output(testsupport::with_system_database() + "tput -T " +
                                                  testsupport::shell_quoted(name) + " " + arguments);
  // tput ends with a nonzero status for a string capability that the terminal lacks; the callers
  // use the same "(absent)" text for their own side.
  if (result.status != 0) return "(absent)";
  return result.output;
}

// For each terminal, reads the entry, expands a set of its strings with our own code and compares
// the bytes with what tput prints for the same parameters.
void reader_and_expansion_agree_with_tput_on_real_entries() {
  using Params = std::vector<testrun::TparmParam>;
  // tput prints a string that it thinks takes no parameters (sgr0) as it is; for
  // these entries that equals its expansion.
  const std::vector<std::pair<std::string, Params>> expansions = {
      {"setaf", {1}},
      {"setaf", {2}},
      {"setaf", {3}},
      {"setaf", {6}},
      {"setaf", {9}},
      {"setaf", {200}},
      {"setab", {4}},
      {"cup", {5, 10}},
      {"sgr", {1, 0, 1, 0, 1, 0, 1, 0, 1}},
      {"sgr", {0, 1, 0, 1, 0, 1, 0, 1, 0}},
      {"sgr0", {}},
  };
  for (const std::string& name : real_entries) {
    const TerminfoEntry entry = read_system_entry(name);
    // The newline is there because tput ends a number with one. For an entry without the number
    // tput prints -1, hence the same default on our side.
    check_eq(name + " colors " + std::to_string(entry.number("colors").value_or(-1)) + "\n",
             name + " colors " + tput_output(name, "colors"));
    const std::string entry_label = name + " ";
    for (const auto& [capability, params] : expansions) {
      // One text serves as both the arguments of tput and the label: "cup" with 5 and 10 becomes
      // "cup 5 10".
      std::string call = capability;
      for (const auto& param : params) {
        call += ' ';
        call += std::to_string(std::get<std::int32_t>(param));
      }
      const auto value = entry.string(capability);
      // Stays in place when the entry lacks the string, and then equals what tput_output() gives
      // for a failed tput, so absence has to agree as well.
      std::string ours = "(absent)";
      if (value) {
        const auto result = testrun::expand_parameterised(*value, params);
        // tput sends delay marks as pauses, not as bytes.
        ours = std::holds_alternative<std::string>(result)
                   ? testrun::without_delays(std::get<std::string>(result))
                   : "error: " + std::get<testrun::TparmError>(result).message;
      }
      const std::string label = entry_label + call + ": ";
      check_eq(label + ours, label + tput_output(name, call));
    }
  }
}

// Every standard name reads the capability that tic stored under it: one entry
// with every string set to its own name and every number to its index + 1, and
// one entry per boolean with only that boolean set.
void reader_maps_every_standard_name() {
  // The first line of an entry holds its name and description; the lines after it must begin with
  // a tab to count as its capabilities.
  std::string source = "all-caps|every standard capability,\n";
  for (std::size_t i = 0; i < testrun::standard_string_count; ++i) {
    const std::string_view name = testrun::standard_string_names[i];
    // tic turns the obsolete box1 into acsc, so those two cannot be told apart here.
    if (name == "acsc" || name == "box1") continue;
    source += '\t';
    source += name;
    source += '=';
    // The value is the capability's own name, so a table with two names swapped would read back
    // the wrong text.
    source += name;
    source += ",\n";
  }
  for (std::size_t i = 0; i < testrun::standard_number_count; ++i) {
    source += '\t';
    source += testrun::standard_number_names[i];
    source += '#';
    // Each number gets a different value and none is 0: "colors" at index 13 is stored as 14. A
    // table shifted by one place would therefore show.
    source += std::to_string(i + 1);
    source += ",\n";
  }
  // A boolean carries no value that could tell it from its neighbours. With all of them set in one
  // entry a swapped pair would go unseen, so each gets an entry of its own.
  for (std::size_t i = 0; i < testrun::standard_boolean_count; ++i) {
    source += "bool-" + std::to_string(i) + "|one boolean,\n\t" +
              std::string(testrun::standard_boolean_names[i]) + ",\n";
  }
  const TemporaryFolder database;
  compile(database, source);

  const TerminfoEntry all = read_compiled(database, "all-caps");
  for (std::size_t i = 0; i < testrun::standard_string_count; ++i) {
    const std::string name(testrun::standard_string_names[i]);
    if (name == "acsc" || name == "box1") continue;
    const std::string label = name + "=";
    check_eq(label + std::string(all.string(name).value_or("(absent)")), label + name);
    // Checks the way back too, from a name to its index.
    check_eq(testrun::standard_string_index(name), std::optional<std::size_t>(i));
  }
  for (std::size_t i = 0; i < testrun::standard_number_count; ++i) {
    const std::string name(testrun::standard_number_names[i]);
    check_eq(name + "#" + std::to_string(all.number(name).value_or(-1)), name + "#" + std::to_string(i + 1));
  }
  // Pins one index as a fixed number, independent of the table that produced both the source and
  // the expected values.
  check_eq(testrun::standard_number_index("colors"), std::optional<std::size_t>(13));
  for (std::size_t i = 0; i < testrun::standard_boolean_count; ++i) {
    const TerminfoEntry entry = read_compiled(database, "bool-" + std::to_string(i));
    std::vector<std::string> set;
    // Gathers every boolean that is set, not just the one asked for, so the comparison also fails
    // if a second one is set.
    for (std::size_t j = 0; j < entry.booleans.size(); ++j) {
      if (entry.booleans[j]) set.emplace_back(testrun::standard_boolean_names[j]);
    }
    check_eq(set, std::vector<std::string>{std::string(testrun::standard_boolean_names[i])});
  }
}

// Entries in both formats with extended capabilities of every kind.
void reader_reads_both_formats_with_extended_capabilities() {
  const TemporaryFolder database;
  // The numbers of the first entry fit in 16 bits. In the second, colors is 0x1000000, or
  // 16777216, which needs the 32-bit format. The second also takes over what it does not set
  // itself through use=small-numbers, while Xo@ cancels the Xo that it would inherit.
  compile(database,
          "small-numbers|16-bit numbers,\n"
          "\tam, XT, colors#8, cols#80, Cn#300, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n"
          "\tsgr0=\\E[m, Ms=\\E]52;%p1%s;%p2%s\\007, Xe=, Xo=one,\n"
          "large-numbers|32-bit numbers,\n"
          "\tcolors#0x1000000, pairs#0x10000, Big#70000, Xo@, Tc, setaf=\\E[38;2;%p1%dm,\n"
          "\tZz=last, use=small-numbers,\n");
  // Compiled entries lie in a sub-folder named after the first letter of the terminal's name.
  const std::string small_bytes = testsupport::read_file(database.path() + "/s/small-numbers");
  const std::string large_bytes = testsupport::read_file(database.path() + "/l/large-numbers");
  // The format's number is stored low byte first: 1a 01 is 0x011a, which is 0432 in octal, and 1e
  // 02 below is 0x021e, or 01036.
  check_eq(small_bytes.substr(0, 2), std::string("\x1a\x01"));  // 0432
  check_eq(large_bytes.substr(0, 2), std::string("\x1e\x02"));  // 01036

  const TerminfoEntry small = entry_of(testrun::parse_terminfo(small_bytes));
  check_eq(small.names, std::string("small-numbers|16-bit numbers"));
  check(small.flag("am") && small.flag("XT") && !small.flag("bw") && !small.flag("Tc"), "booleans");
  check_eq(small.number("colors"), std::optional<std::int32_t>(8));
  check_eq(small.number("cols"), std::optional<std::int32_t>(80));
  check_eq(small.number("Cn"), std::optional<std::int32_t>(300));
  // The source does not give "lines", so the lookup must come back empty and not as 0 or -1.
  check_eq(small.number("lines"), std::optional<std::int32_t>());
  check_eq(small.string("sgr0"), std::optional<std::string_view>("\x1b[m"));
  check_eq(small.string("Ms"), std::optional<std::string_view>("\x1b]52;%p1%s;%p2%s\x07"));
  // Xe is present with an empty value. That must stay distinct from "bold" below, which is absent.
  check_eq(small.string("Xe"), std::optional<std::string_view>(""));
  check_eq(small.string("Xo"), std::optional<std::string_view>("one"));
  check_eq(small.string("bold"), std::optional<std::string_view>());

  const TerminfoEntry large = entry_of(testrun::parse_terminfo(large_bytes));
  check_eq(large.number("colors"), std::optional<std::int32_t>(0x1000000));
  check_eq(large.number("pairs"), std::optional<std::int32_t>(0x10000));
  check_eq(large.number("Big"), std::optional<std::int32_t>(70000));
  // Cn is not in the second entry's own source. It comes from the first one and is stored here as
  // a 32-bit number.
  check_eq(large.number("Cn"), std::optional<std::int32_t>(300));
  check(large.flag("Tc") && large.flag("XT") && large.flag("am"), "booleans");
  // The entry's own setaf wins over the inherited one, while setab, which it does not define, is
  // taken over.
  check_eq(large.string("setaf"), std::optional<std::string_view>("\x1b[38;2;%p1%dm"));
  check_eq(large.string("setab"), std::optional<std::string_view>("\x1b[4%p1%dm"));
  check_eq(large.string("Zz"), std::optional<std::string_view>("last"));
  check_eq(large.string("Xo"), std::optional<std::string_view>());
  check_eq(large.string("Xe"), std::optional<std::string_view>(""));
}

// ---------------------------------------------------------------------------
// Hostile entries.

void put16(std::string& bytes, std::size_t position, std::int16_t value) {
  // Writes the low byte first. The value is made unsigned before the shift, so -1 gives ff ff and
  // -2 gives fe ff. Both positions must already exist in the string.
  bytes[position] = static_cast<char>(static_cast<std::uint16_t>(value) & 0xff);
  bytes[position + 1] = static_cast<char>(static_cast<std::uint16_t>(value) >> 8);
}

// Keeps the low 16 bits of the value: 0432 is appended as 1a 01. Larger values lose their upper
// half, so sizes passed here must fit.
void append16(std::string& bytes, std::int32_t value) {
  bytes.append(2, '\0');
  put16(bytes, bytes.size() - 2, static_cast<std::int16_t>(value));
}

void append32(std::string& bytes, std::int32_t value) {
  // Four bytes, lowest first: 0x1000000 becomes 00 00 00 01.
  for (int shift = 0; shift < 32; shift += 8) {
    bytes += static_cast<char>((static_cast<std::uint32_t>(value) >> shift) & 0xff);
  }
}

// The parts of the extended section. Its table holds the values first and the names after them,
// and the names go in the order booleans, numbers, strings.
struct RawExtended {
  std::vector<std::int8_t> booleans;
  std::vector<std::int32_t> numbers;
  // One offset for each extended string, from the start of the table; a negative one means that
  // the string has no value there.
  std::vector<std::int16_t> value_offsets;
  // One offset for each extended capability of any kind, counted from the end of the stored values
  // and not from the start of the table.
  std::vector<std::int16_t> name_offsets;
  std::string table;
};

// The parts of a compiled entry, laid out by encode(). `names` is stored as it is,
// so it must carry its own NUL.
struct RawEntry {
  // Selects the format number and the width of every number, standard and extended: 4 bytes when
  // true, 2 when false.
  bool wide_numbers = false;
  // The explicit length keeps the closing NUL: 13 visible characters and one more make 14.
  std::string names = std::string("raw|raw entry\0", 14);
  std::vector<std::int8_t> booleans;
  std::vector<std::int32_t> numbers;
  std::vector<std::int16_t> offsets;
  std::string table;
  bool has_extended = true;
  RawExtended extended;
};

// Writes the parts in file order and takes all sizes in the headers from the parts themselves. It
// checks nothing, so a test can spoil one part and still get consistent counts around it.
std::string encode(const RawEntry& raw) {
  std::string bytes;
  // The header is six 16-bit fields: the format number, the size of the names, the counts of
  // booleans, numbers and string offsets, and the size of the string table. That makes 12 bytes.
  append16(bytes, raw.wide_numbers ? 01036 : 0432);
  for (const std::size_t size :
       {raw.names.size(), raw.booleans.size(), raw.numbers.size(), raw.offsets.size(), raw.table.size()}) {
    append16(bytes, static_cast<std::int32_t>(size));
  }
  const auto append_number = [&](std::int32_t value) {
    raw.wide_numbers ? append32(bytes, value) : append16(bytes, value);
  };
  bytes += raw.names;
  for (const std::int8_t value : raw.booleans) bytes += static_cast<char>(value);
  // Numbers must begin at an even position. The valid entry needs no pad byte here: 12 + 14 + 2 =
  // 28.
  if (bytes.size() % 2 != 0) bytes += '\0';
  for (const std::int32_t value : raw.numbers) append_number(value);
  for (const std::int16_t value : raw.offsets) append16(bytes, value);
  bytes += raw.table;
  // Leaves before the pad byte below, so an entry without extended capabilities ends with the last
  // byte of its string table.
  if (!raw.has_extended) return bytes;
  const RawExtended& extended = raw.extended;
  // The extended header begins at an even position as well. In the valid 16-bit entry that is 28 +
  // 14 * 2 + 360 * 2 + 14 = 790, again without a pad byte.
  if (bytes.size() % 2 != 0) bytes += '\0';
  // The fourth count is that of the strings stored in the table.
  const auto stored_values = std::count_if(extended.value_offsets.begin(), extended.value_offsets.end(),
                                           [](std::int16_t offset) { return offset >= 0; });
  // For the valid entry the five fields are 1, 1, 1, 4 and 12: the fourth adds the one stored
  // value to the three names.
  for (const std::size_t size :
       {extended.booleans.size(), extended.numbers.size(), extended.value_offsets.size(),
        static_cast<std::size_t>(stored_values) + extended.name_offsets.size(), extended.table.size()}) {
    append16(bytes, static_cast<std::int32_t>(size));
  }
  for (const std::int8_t value : extended.booleans) bytes += static_cast<char>(value);
  // The section started at an even position, so padding by the whole length also aligns the
  // numbers within the section.
  if (bytes.size() % 2 != 0) bytes += '\0';
  for (const std::int32_t value : extended.numbers) append_number(value);
  for (const std::int16_t value : extended.value_offsets) append16(bytes, value);
  for (const std::int16_t value : extended.name_offsets) append16(bytes, value);
  bytes += extended.table;
  return bytes;
}

// A valid entry: am, colors#8, sgr0 and setaf, and the extended XT, Cn#5 and Ms.
RawEntry valid_raw_entry() {
  // The starting point of the hand-made tests: each changes one or more parts of it, so the
  // offsets and table lengths below must keep fitting each other.
  RawEntry raw;
  raw.booleans = {0, 1};
  // Just long enough to reach colors at index 13; the others hold -1, which means absent.
  raw.numbers = std::vector<std::int32_t>(14, -1);
  raw.numbers[13] = 8;
  // Likewise 360 offsets, so that index 359, setaf, is the last one.
  raw.offsets = std::vector<std::int16_t>(360, -1);
  raw.offsets[39] = 0;   // sgr0
  raw.offsets[359] = 4;  // setaf
  // The first string takes 4 bytes with its NUL, so the second starts at offset 4. It takes 10
  // more, 14 in all, and the length is given because the text contains NULs.
  raw.table = std::string("\x1b[m\0\x1b[3%p1%dm\0", 14);
  raw.extended.booleans = {1};
  raw.extended.numbers = {5};
  raw.extended.value_offsets = {0};
  // Counted from after the value "ms" and its NUL: 0 is XT, 3 is Cn and 6 is Ms, so the names lie
  // at 3, 6 and 9 of the table.
  raw.extended.name_offsets = {0, 3, 6};
  raw.extended.table = std::string("ms\0XT\0Cn\0Ms\0", 12);
  return raw;
}

// Reads the same parts in both number widths. The results must be equal, which shows that only the
// storage of the numbers differs.
void reader_reads_a_hand_made_entry() {
  for (const bool wide : {false, true}) {
    RawEntry raw = valid_raw_entry();
    raw.wide_numbers = wide;
    const TerminfoEntry entry = entry_of(testrun::parse_terminfo(encode(raw)));
    check_eq(entry.names, std::string("raw|raw entry"));
    check(entry.flag("am") && entry.flag("XT"), "booleans");
    check_eq(entry.number("colors"), std::optional<std::int32_t>(8));
    check_eq(entry.number("Cn"), std::optional<std::int32_t>(5));
    check_eq(entry.string("sgr0"), std::optional<std::string_view>("\x1b[m"));
    check_eq(entry.string("setaf"), std::optional<std::string_view>("\x1b[3%p1%dm"));
    check_eq(entry.string("Ms"), std::optional<std::string_view>("ms"));
  }
}

// Covers the two negative marks, -1 for absent and -2 for cancelled, in the standard and the
// extended part. Both must read as if the capability were not there.
void reader_treats_negative_values_as_absent() {
  RawEntry raw = valid_raw_entry();
  raw.booleans = {1, -2, 0};          // bw set, am cancelled
  raw.numbers[0] = -2;                // cols cancelled
  raw.numbers[13] = -1;               // colors absent
  raw.offsets[39] = -2;               // sgr0 cancelled
  raw.extended.numbers = {-2};        // Cn cancelled
  raw.extended.booleans = {-2};       // XT cancelled
  raw.extended.value_offsets = {-1};  // Ms absent
  // With no value stored, the names start at the beginning of the table, so the value "ms" is
  // taken out and the name offsets 0, 3 and 6 stay right.
  raw.extended.table = std::string("XT\0Cn\0Ms\0", 9);
  const TerminfoEntry entry = entry_of(testrun::parse_terminfo(encode(raw)));
  check(entry.flag("bw") && !entry.flag("am") && !entry.flag("XT"), "booleans");
  check_eq(entry.number("cols"), std::optional<std::int32_t>());
  check_eq(entry.number("colors"), std::optional<std::int32_t>());
  check_eq(entry.number("Cn"), std::optional<std::int32_t>());
  check_eq(entry.string("sgr0"), std::optional<std::string_view>());
  check_eq(entry.string("Ms"), std::optional<std::string_view>());
  // An untouched string is still read, so one cancelled value does not disturb the ones around it.
  check_eq(entry.string("setaf"), std::optional<std::string_view>("\x1b[3%p1%dm"));
}

// Each case damages a new copy of the valid entry in one respect and names the exact message, so
// an entry rejected for some other reason fails the test too.
void reader_rejects_corrupt_entries() {
  // Each case spoils the valid entry, in its parts or in its encoded bytes.
  using Corruption = std::function<std::string(RawEntry)>;
  // Overwrites one header field after encoding, so the header disagrees with the data behind it.
  // Position 0 is the format number, 2 the size of the names, 8 the count of strings and 10 the
  // size of the table.
  const auto with_header_field = [](std::size_t position, std::int16_t value) -> Corruption {
    // Captures by value, because the returned function is called after `position` and `value` are
    // gone.
    return [=](const RawEntry& raw) {
      std::string bytes = encode(raw);
      put16(bytes, position, value);
      return bytes;
    };
  };
  const std::vector<std::tuple<std::string_view, Corruption, std::string_view>> cases = {
      {"bad magic", with_header_field(0, 0x1234), "not a compiled terminal-capability entry"},
      {"negative names size", with_header_field(2, -1), "the entry header has a negative size"},
      {"negative string count", with_header_field(8, -3), "the entry header has a negative size"},
      {"string table larger than the file", with_header_field(10, 30000),
       "the entry is truncated in its string table"},
      {"names without NUL",
       [](RawEntry raw) {
         // The size in the header follows the new text, so the lack of a closing NUL is the only
         // damage.
         raw.names = "raw|no end";
         return encode(raw);
       },
       "the names of the entry are not terminated"},
      {"string offset past the table",
       [](RawEntry raw) {
         // The table has 14 bytes, with offsets 0 to 13.
         raw.offsets[39] = 15;
         return encode(raw);
       },
       "a string of the entry lies outside its string table"},
      {"string without NUL in the table",
       [](RawEntry raw) {
         // The last NUL is cut off, so setaf starts inside the table but does not end there. The
         // table now has an odd length and encode() puts a zero pad byte right behind it; the
         // reader must stop at the table's end and not take that byte as the terminator.
         raw.table = std::string("\x1b[m\0\x1b[3%p1%dm", 13);
         return encode(raw);
       },
       "a string of the entry lies outside its string table"},
      {"extended strings more than the file holds",
       [](RawEntry raw) {
         // Each of the 1 + 1 + 20 capabilities needs a name, so with the 20 values the reader
         // expects 42 offsets, or 84 bytes. Only 20 + 3 offsets and the 12-byte table are there,
         // 58 bytes.
         raw.extended.value_offsets.resize(20, 0);
         return encode(raw);
       },
       "the extended section is truncated in its string offsets"},
      {"extended numbers more than the file holds",
       [](const RawEntry& raw) {
         RawEntry standard_only = raw;
         standard_only.has_extended = false;
         // The length without the extended section is where its header starts, as long as that
         // length is even; here it is 790.
         const std::size_t extended_header = encode(standard_only).size();
         std::string bytes = encode(raw);
         // The second field of the extended header is the count of numbers. 900 of them would take
         // 1800 bytes, far more than follow.
         put16(bytes, extended_header + 2, 900);
         return bytes;
       },
       "the extended section is truncated in its numbers"},
      {"extended name offset past the table",
       [](RawEntry raw) {
         // The names fill 9 bytes of the table, so an offset of 40 points past its end.
         raw.extended.name_offsets[2] = 40;
         return encode(raw);
       },
       "an extended capability name lies outside its string table"},
      {"extended name offset negative",
       [](RawEntry raw) {
         raw.extended.name_offsets[0] = -1;
         return encode(raw);
       },
       "an extended capability name lies outside its string table"},
      {"extended value offset past the table",
       [](RawEntry raw) {
         // The table is 12 bytes long, so 12 is the first offset outside it.
         raw.extended.value_offsets[0] = 12;
         return encode(raw);
       },
       "an extended string lies outside its string table"},
      {"extended header cut short",
       [](RawEntry raw) {
         raw.has_extended = false;
         // Three bytes are more than a pad byte but fewer than the 10 of an extended header, so
         // they cannot be taken for an entry that simply ends.
         return encode(raw) + std::string("\x01\x00\x01", 3);
       },
       "the extended header is truncated"},
  };
  for (const auto& [label, corrupt, expected] : cases) {
    const std::string bytes = corrupt(valid_raw_entry());
    check_eq(std::string(label) + ": " + error_of(testrun::parse_terminfo(bytes)),
             std::string(label) + ": " + std::string(expected));
  }
}

void reader_rejects_oversized_entries() {
  // Entries of exactly the largest size each format allows, and one byte more.
  for (const bool wide : {false, true}) {
    // The limits are the reader's own constants, one for each number width, so this test follows
    // them if they change.
    const std::size_t limit = wide ? testrun::max_extended_number_entry_size : testrun::max_legacy_entry_size;
    RawEntry raw = valid_raw_entry();
    raw.wide_numbers = wide;
    // Fills up the string table behind its last used string, so all offsets stay valid and only
    // the size grows.
    raw.table += std::string(limit - encode(raw).size(), 'x');
    const std::string at_limit = encode(raw);
    // Makes sure that the entry really is at the limit. If the filling gave the standard part an
    // odd length, encode() would add a pad byte and the size would be one too large.
    check_eq(at_limit.size(), limit);
    check(std::holds_alternative<TerminfoEntry>(testrun::parse_terminfo(at_limit)),
          "entry at the limit is read");
    // The standard part now has an odd length, so a pad byte joins the extra one.
    raw.table += 'x';
    check_eq(error_of(testrun::parse_terminfo(encode(raw))),
             std::string("the entry is larger than its format allows"));
  }

  // A file far larger than any entry is read only up to the limit and rejected.
  const TemporaryFolder folder;
  const std::string path = folder.path() + "/big";
  // The file begins with a valid entry and has 1048576 bytes after it, so its size is the only
  // ground for rejecting it.
  check(testsupport::write_file(path, encode(valid_raw_entry()) + std::string(1 << 20, 'x')),
        "wrote the big file");
  check_eq(error_of(testrun::read_terminfo_file(path)),
           std::string("the entry is larger than its format allows"));
  // The path given here is the temporary folder itself: something that exists but cannot be an
  // entry.
  check_eq(error_of(testrun::read_terminfo_file(folder.path())), folder.path() + " is not a regular file");
  check_eq(error_of(testrun::read_terminfo_file(folder.path() + "/missing")),
           "cannot open " + folder.path() + "/missing: No such file or directory (os error 2)");
}

// The length of the standard part of a compiled entry, from its header.
std::size_t standard_part_length(const std::string& bytes) {
  // Reads a 16-bit header field by its index, low byte first. The bytes are made unsigned, since a
  // byte from 0x80 up could otherwise turn negative and spoil the sum.
  const auto field = [&](std::size_t index) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[2 * index]) |
                                    (static_cast<unsigned char>(bytes[2 * index + 1]) << 8));
  };
  const std::size_t number_width = field(0) == 01036 ? 4 : 2;
  std::size_t length = 12 + field(1) + field(2);
  // Adds the pad byte that stands before the numbers when the names and booleans end at an odd
  // position.
  length += length % 2;
  // For the hand-made 16-bit entry this gives 28 + 14 * 2 + 360 * 2 + 14 = 790. A pad byte after
  // the string table is not counted.
  return length + field(3) * number_width + field(4) * 2 + field(5);
}

// Cuts real entries at each length from 0 to one byte short of the whole. Every cut must give an
// error, except where the standard part ends, because the extended section is optional.
void reader_rejects_every_truncation_of_real_entries() {
  for (const std::string name : {"xterm-256color", "xterm", "xterm-direct"}) {
    const auto path = testrun::find_terminfo_entry(name, system_environment);
    check(path.has_value(), "entry found");
    const std::string bytes = testsupport::read_file(*path);
    const std::size_t standard_end = standard_part_length(bytes);
    // Without an extended section the standard part would be the whole file, and the loop below
    // would not meet the cuts that must be accepted.
    check(standard_end < bytes.size(), "the entry has extended capabilities");
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      const TerminfoResult result = testrun::parse_terminfo(std::string_view(bytes).substr(0, length));
      // Cut right after the standard part (and its pad byte) the rest is a
      // complete entry without extended capabilities.
      const bool complete = length == standard_end || (length == standard_end + 1 && standard_end % 2 != 0);
      // The accepted cut must also come back without extended strings: nothing of the removed
      // section may appear in the entry.
      if (complete) {
        check(entry_of(result).extended_strings.empty(), "no extended capabilities");
      } else if (!std::holds_alternative<TerminfoError>(result)) {
        fail(name + " truncated to " + std::to_string(length) + " bytes was accepted");
      }
    }
  }
}

void reader_survives_changed_bytes() {
  // Every byte of small compiled entries (both formats, with extended
  // capabilities) replaced by several values: each read ends with an error or an
  // entry whose strings all come from the entry's bytes.
  const TemporaryFolder database;
  compile(
      database,
      "narrow|16-bit numbers,\n\tam, XT, colors#8, Cn#5, setaf=\\E[3%p1%dm, sgr0=\\E[m, Ms=ab%p1%s, Xy=yy,\n"
      "wide|32-bit numbers,\n\tcolors#0x1000000, Cw#70000, Tc, setaf=\\E[38;5;%p1%dm, Zz=zz, use=narrow,\n");
  std::size_t accepted = 0;
  std::size_t rejected = 0;
  for (const std::string name : {"narrow", "wide"}) {
    const std::string original =
        testsupport::read_file(database.path() + "/" + name.substr(0, 1) + "/" + name);
    // The unchanged entry has to be readable, or the rejections counted below would say nothing
    // about the changed byte.
    check(std::holds_alternative<TerminfoEntry>(testrun::parse_terminfo(original)),
          "the unchanged entry is read");
    for (std::size_t position = 0; position < original.size(); ++position) {
      // Values at the edges: 0x7f and 0x80 in a high byte give the largest positive and the most
      // negative 16-bit ranges, while 0xff and 0xfe resemble the marks for absent and cancelled.
      for (const unsigned char value : {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff}) {
        // A new copy each time, so that one byte at most differs from the original.
        std::string bytes = original;
        bytes[position] = static_cast<char>(value);
        const TerminfoResult result = testrun::parse_terminfo(bytes);
        const auto* entry = std::get_if<TerminfoEntry>(&result);
        if (entry == nullptr) {
          ++rejected;
          continue;
        }
        ++accepted;
        for (const auto& text : entry->strings) {
          // Searches the changed bytes and not the original, since the change may lie within the
          // string itself.
          if (text && bytes.find(*text) == std::string::npos) fail("a string not taken from the entry");
        }
        for (const auto& [extended_name, text] : entry->extended_strings) {
          if (bytes.find(extended_name) == std::string::npos || bytes.find(text) == std::string::npos) {
            fail("an extended capability not taken from the entry");
          }
        }
      }
    }
  }
  // Both outcomes must occur. If every change were rejected, the checks on the strings would not
  // have run at all.
  check(accepted > 0 && rejected > 0, "some changed entries are read and some rejected");
}

// ---------------------------------------------------------------------------
// Searching the database.

void search_folders_follow_the_settings() {
  // Without TERMINFO_DIRS the order is TERMINFO, the home folder's .terminfo and the four fixed
  // folders. With it, its own list replaces the home and fixed folders, and an empty item stands
  // for /usr/share/terminfo: "/a::/b" gives /a, /usr/share/terminfo and /b. It counts even when
  // empty, while an empty HOME or TERMINFO is ignored.
  const std::vector<std::tuple<std::map<std::string, std::string>, std::vector<std::string>>> cases = {
      {{}, {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}},
      {{{"HOME", "/home/u"}, {"TERMINFO", "/t"}},
       {"/t", "/home/u/.terminfo", "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
        "/boot/system/data/terminfo"}},
      {{{"HOME", "/home/u"}, {"TERMINFO", "/t"}, {"TERMINFO_DIRS", "/a::/b"}},
       {"/t", "/a", "/usr/share/terminfo", "/b"}},
      {{{"HOME", "/home/u"}, {"TERMINFO_DIRS", ""}}, {"/usr/share/terminfo"}},
      {{{"HOME", "/home/u"}, {"TERMINFO_DIRS", "/a:"}}, {"/a", "/usr/share/terminfo"}},
      {{{"HOME", ""}, {"TERMINFO", ""}},
       {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}},
  };
  for (const auto& [settings, folders] : cases) {
    check_eq(testrun::terminfo_search_folders(environment(settings)), folders);
  }
}

void search_finds_the_first_folder_with_the_entry() {
  const TemporaryFolder root;
  const std::string a = root.path() + "/a", b = root.path() + "/b", home = root.path() + "/home";
  // The files lie where a lookup by first letter or by its hexadecimal code would look: 't' is
  // 0x74, hence the folder 74. The placeholder exists only to make term-dir a folder where an
  // entry would be.
  check(testsupport::write_file(a + "/t/term-a", "a") && testsupport::write_file(b + "/t/term-a", "b") &&
            testsupport::write_file(b + "/74/term-hex", "b-hex") &&
            testsupport::write_file(a + "/t/term-both", "letter") &&
            testsupport::write_file(a + "/74/term-both", "hex") &&
            testsupport::write_file(home + "/.terminfo/v/vt100", "home") &&
            testsupport::write_file(root.path() + "/c/t/term-dir/placeholder", ""),
        "fixture files written");
  const auto found = [](const std::string& term, std::map<std::string, std::string> settings) {
    // The function starts from an empty environment each time, so a case sees just the settings
    // written in it.
    return testrun::find_terminfo_entry(term, environment(std::move(settings))).value_or("(none)");
  };
  // TERMINFO comes before TERMINFO_DIRS.
  check_eq(found("term-a", {{"TERMINFO", b}, {"TERMINFO_DIRS", a}}), b + "/t/term-a");
  // Both folders hold term-a, so the result shows which of them was searched first.
  check_eq(found("term-a", {{"TERMINFO_DIRS", a + ":" + b}}), a + "/t/term-a");
  // The two empty items at the front stand for the system folder, which has no such terminal, and
  // the search must go on to the last item.
  check_eq(found("term-a", {{"TERMINFO_DIRS", "::" + b}}), b + "/t/term-a");
  // The hexadecimal sub-folder, and the letter sub-folder before it.
  check_eq(found("term-hex", {{"TERMINFO_DIRS", a + ":" + b}}), b + "/74/term-hex");
  check_eq(found("term-both", {{"TERMINFO", a}}), a + "/t/term-both");
  // The home folder's database shadows the system's, unless TERMINFO_DIRS is set.
  check_eq(found("vt100", {{"HOME", home}}), home + "/.terminfo/v/vt100");
  // A TERMINFO_DIRS that is set but empty leaves the home folder out. The test needs vt100
  // installed in /usr/share/terminfo.
  check_eq(found("vt100", {{"HOME", home}, {"TERMINFO_DIRS", ""}}),
           std::string("/usr/share/terminfo/v/vt100"));
  // An empty entry of TERMINFO_DIRS is the system folder.
  check_eq(found("vt100", {{"TERMINFO_DIRS", a + ":"}}), std::string("/usr/share/terminfo/v/vt100"));
  // Only regular files are entries.
  check_eq(found("term-dir", {{"TERMINFO", root.path() + "/c"}}), std::string("(none)"));
  check_eq(found("missing", {{"TERMINFO", a}, {"TERMINFO_DIRS", b}}), std::string("(none)"));
}

// Names that could lead out of the database or be cut short must find nothing. Files are put where
// several of them would lead if simply joined to the path, so that a lookup without the name check
// would find something.
void unsafe_terminal_names_name_no_entry() {
  const TemporaryFolder root;
  const std::string database = root.path() + "/db";
  // Exactly the greatest length allowed; one more letter, as in the list below, makes the name too
  // long.
  const std::string longest(testrun::max_terminal_name_length, 'l');
  check(testsupport::write_file(root.path() + "/secret", "s") &&
            testsupport::write_file(database + "/x/x", "x") &&
            testsupport::write_file(database + "/l/" + longest, "l") &&
            testsupport::write_file(database + "/x/x..y", "dots") &&
            testsupport::write_file(database + "/./..x", "dots") &&
            testsupport::write_file(database + "/./.x", "dot"),
        "fixture files written");
  const auto env = environment({{"TERMINFO", database}, {"TERMINFO_DIRS", ""}});
  // For "../secret" the first letter is a dot, so a plain join gives db/./../secret, which is the
  // file beside the database. The names with a NUL would end early as a C string and find the
  // entry x.
  const std::vector<std::string> unsafe = {"",
                                           "../secret",
                                           "./../secret",
                                           "x/x",
                                           "/x",
                                           "..",
                                           "..x",
                                           "x..y",
                                           std::string("x\0y", 3),
                                           std::string("x\0", 2),
                                           longest + "l"};
  for (const std::string& term : unsafe) {
    check_eq(testrun::describe(term) + " -> " + testrun::find_terminfo_entry(term, env).value_or("(none)"),
             testrun::describe(term) + " -> (none)");
    // Tests the name check by itself as well, since the lookup could also return nothing because
    // no file is there.
    check(!testrun::is_safe_terminal_name(term), "unsafe name");
  }
  // The limits from the other side: an ordinary name, a name of the greatest length and a single
  // leading dot are still accepted.
  check_eq(testrun::find_terminfo_entry("x", env), std::optional<std::string>(database + "/x/x"));
  check_eq(testrun::find_terminfo_entry(longest, env),
           std::optional<std::string>(database + "/l/" + longest));
  check_eq(testrun::find_terminfo_entry(".x", env), std::optional<std::string>(database + "/./.x"));
}

// ---------------------------------------------------------------------------
// The capability terminal.

// Everything a capability terminal writes while `use` runs, through a pipe.
std::string written_by(const testrun::TerminalCapabilities& capabilities,
                       const std::function<void(testrun::CapabilityTerminal&)>& use) {
  // The pipe is read only after `use` has returned, so what a test writes must fit in the pipe's
  // buffer; a larger output would block the writing for good.
  int fds[2];
  check(::pipe(fds) == 0, "pipe created");
  {
    // The inner block ends the terminal's life before its descriptor is closed.
    testrun::CapabilityTerminal terminal(capabilities, fds[1]);
    use(terminal);
  }
  ::close(fds[1]);
  std::string bytes;
  char buffer[4096];
  // The read gives 0, and the loop ends, only once the writing end is closed. That is why it is
  // closed above; left open, the last read would wait forever.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  return bytes;
}

void check_ok(const testrun::IoResult& result) {
  if (!result.ok()) fail("output error: " + result.error().description);
}

// Checks the colour count, the foreground colours and the reset of each real terminal against
// tput, applying the terminal's own rules for bright colours and for terminals without colour
// strings to the expected side.
void capability_terminal_matches_tput_on_real_entries() {
  for (const std::string& name : real_entries) {
    const auto capabilities = testrun::capabilities_of(read_system_entry(name));
    const std::string tput_colours = tput_output(name, "colors");
    const bool has_colour_strings =
        tput_output(name, "setaf 1") != "(absent)" && tput_output(name, "setab 1") != "(absent)";
    // The terminal claims colours only when it can set both foreground and background; otherwise
    // its count must be 0, whatever the entry says. The newline matches the one tput prints.
    check_eq(name + " colours " + std::to_string(capabilities.colour_count) + "\n",
             name + " colours " + (has_colour_strings ? tput_colours : std::string("0\n")));
    for (const unsigned colour : {1u, 2u, 3u, 6u, 9u}) {
      const std::string ours = written_by(capabilities, [&](auto& t) { check_ok(t.set_foreground(colour)); });
      // The colour the terminal shows: bright colours fall back when it has too few.
      const unsigned shown = colour >= 8 && colour >= capabilities.colour_count ? colour - 8 : colour;
      const std::string expected = shown < capabilities.colour_count
                                       ? tput_output(name, "setaf " + std::to_string(shown))
                                       : std::string();
      const std::string label = name + " fg " + std::to_string(colour) + ": ";
      check_eq(label + ours, label + expected);
    }
    const std::string reset = written_by(capabilities, [](auto& t) { check_ok(t.reset()); });
    std::string expected;
    // The first of the three that the terminal has decides the reset, in the order that
    // reset_uses_the_first_of_sgr0_sgr_op checks with made-up strings.
    for (const char* capability : {"sgr0", "sgr", "op"}) {
      expected = tput_output(name, capability);
      if (expected != "(absent)") break;
      // Drops the "(absent)" text, so that a terminal with none of the three is expected to write
      // nothing.
      expected.clear();
    }
    const std::string label = name + " reset: ";
    check_eq(label + reset, label + expected);
  }
}

void delay_marks_are_not_written() {
  // A mark is "$<", a number with an optional fraction, optional * and / signs, and ">". At least
  // one digit is needed, so "$<.5>" goes while "$<.>" and "$<>" stay. An unclosed "$<2" stays too,
  // and in "$$<3>" only the second dollar sign belongs to the mark.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a$<2>b", "ab"},
      {"$<5*/>x$<1/*>", "x"},
      {"$<1.5>", ""},
      {"$<.5>", ""},
      {"$<>", "$<>"},
      {"$<x>", "$<x>"},
      {"$<2", "$<2"},
      {"$5>", "$5>"},
      {"$<.>", "$<.>"},
      {"$$<3>", "$"},
      {"\x1b[m$<2/>\x0f", "\x1b[m\x0f"},
  };
  for (const auto& [bytes, expected] : cases) {
    check_eq(testrun::describe(bytes) + " -> " + testrun::without_delays(bytes),
             testrun::describe(bytes) + " -> " + expected);
  }
  testrun::TerminalCapabilities capabilities;
  // Shows that the terminal itself removes the mark on a reset, not just the function tested
  // above.
  capabilities.sgr0 = "\x1b[m$<2>";
  check_eq(written_by(capabilities, [](auto& t) { check_ok(t.reset()); }), std::string("\x1b[m"));
}

void capability_terminal_colour_rules() {
  // Short printable strings in place of real sequences make the number that reaches the expansion
  // readable in the output.
  testrun::TerminalCapabilities eight;
  eight.colour_count = 8;
  eight.setaf = "<%p1%d>";
  eight.setab = "[%p1%d]";
  eight.sgr0 = "0";
  testrun::TerminalCapabilities sixteen = eight;
  sixteen.colour_count = 16;
  // Colours 8 to 15 fall back by 8 when the terminal has too few: with 8 colours, 10 is written as
  // 2, and with 16 it stays 10. From 16 on these two terminals write nothing, and the call still
  // succeeds.
  const std::vector<std::tuple<const testrun::TerminalCapabilities*, unsigned, std::string>> cases = {
      {&eight, 0, "<0>"},     {&eight, 7, "<7>"}, {&eight, 8, "<0>"}, {&eight, 10, "<2>"},
      {&eight, 15, "<7>"},    {&eight, 16, ""},   {&eight, 1000, ""}, {&sixteen, 10, "<10>"},
      {&sixteen, 15, "<15>"}, {&sixteen, 16, ""},
  };
  for (const auto& [capabilities, colour_asked, expected] : cases) {
    // A plain variable, because C++17 does not let a lambda capture a name from a structured
    // binding.
    const unsigned colour = colour_asked;
    const std::string ours = written_by(*capabilities, [&](auto& t) { check_ok(t.set_foreground(colour)); });
    check_eq(std::to_string(capabilities->colour_count) + "/" + std::to_string(colour) + " -> " + ours,
             std::to_string(capabilities->colour_count) + "/" + std::to_string(colour) + " -> " + expected);
  }
}

void reset_uses_the_first_of_sgr0_sgr_op() {
  // Sets only the three strings that a reset can use and returns what the reset writes.
  const auto with = [](std::optional<std::string> sgr0, std::optional<std::string> sgr,
                       std::optional<std::string> op) {
    testrun::TerminalCapabilities capabilities;
    capabilities.sgr0 = std::move(sgr0);
    capabilities.sgr = std::move(sgr);
    capabilities.op = std::move(op);
    return written_by(capabilities, [](auto& t) { check_ok(t.reset()); });
  };
  check_eq(with("a", "b", "c"), std::string("a"));
  // With sgr0 absent, sgr is expanded with all its parameters 0; the string prints the first and
  // the ninth, hence "s00".
  check_eq(with(std::nullopt, "s%p1%d%p9%d", "c"), std::string("s00"));
  check_eq(with(std::nullopt, std::nullopt, "c"), std::string("c"));
  check_eq(with(std::nullopt, std::nullopt, std::nullopt), std::string());
  // An empty sgr0 is present, so it is the one used, and nothing is written; the reset does not go
  // on to sgr.
  check_eq(with("", "b", "c"), std::string());
}

void entry_without_setaf_has_no_colours() {
  const TemporaryFolder database;
  // Each entry lacks exactly one of the three things that colour needs: setaf, setab or the count.
  compile(database,
          "no-setaf|colours without setaf,\n\tcolors#8, setab=\\E[4%p1%dm, sgr0=\\E[0m,\n"
          "no-setab|colours without setab,\n\tcolors#8, setaf=\\E[3%p1%dm, op=\\E[39m,\n"
          "no-colors|colour strings without a count,\n\tsetaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,\n");
  for (const std::string name : {"no-setaf", "no-setab", "no-colors"}) {
    const auto capabilities = testrun::capabilities_of(read_compiled(database, name));
    check_eq(name + " " + std::to_string(capabilities.colour_count), name + " 0");
    // Asking for a colour is not an error on such a terminal; the call succeeds and writes no
    // bytes.
    check_eq(written_by(capabilities, [](auto& t) { check_ok(t.set_foreground(testrun::colour::green)); }),
             std::string());
  }
  // A reset does not depend on colours: sgr0 is still written although the colour count is 0.
  check_eq(written_by(testrun::capabilities_of(read_compiled(database, "no-setaf")),
                      [](auto& t) { check_ok(t.reset()); }),
           std::string("\x1b[0m"));
}

// Pushes 65 values, one more than the stack holds, only when the colour is red.
std::string overflowing_for_red() {
  std::string pushes;
  for (int i = 0; i < 65; ++i) pushes += "%{0}";
  // The condition compares the parameter with 1, which is red. For green, 2, the pushes are
  // skipped and the result is "<2>"; for red the 65th push makes the expansion fail.
  return "%?%p1%{1}%=%t" + pushes + "%;<%p1%d>";
}

// A capability string that cannot be expanded must not stop the report: the terminal drops its
// colours for good and goes on writing the words. A failed write, in contrast, is reported as an
// error.
void expansion_failure_falls_back_to_plain() {
  std::string over_the_cap;  // 17 fields of 4000 bytes: more than an expansion may hold
  // Each field is padded to 4000 characters, so the whole would be 68000 bytes.
  for (int i = 0; i < 17; ++i) over_the_cap += "%4000d";
  // When sgr0 cannot be expanded, even the first colour is left out, as "okxy" without "<2>"
  // shows, so no colour is begun that could not be ended. When setaf fails for red alone, the
  // green before it has been written and reset already.
  struct Case {
    std::string_view label;
    std::string setaf;
    std::string sgr0;
    std::string written;  // then " (plain)" when the terminal fell back
  };
  // Each case writes: green "ok", red "x", green "y", each word set and reset.
  const std::vector<Case> cases = {
      {"setaf unknown code", "%z", "0", "okxy (plain)"},
      {"sgr0 unclosed constant", "<%p1%d>", "%{1", "okxy (plain)"},
      {"sgr0 over the output cap", "<%p1%d>", over_the_cap, "okxy (plain)"},
      // Once an expansion failed, the terminal stays plain: green is not written again.
      {"setaf fails for red only", overflowing_for_red(), "0", "<2>ok0xy (plain)"},
      {"nothing fails", "<%p1%d>", "0", "<2>ok0<1>x0<2>y0"},
  };
  for (const Case& c : cases) {
    testrun::TerminalCapabilities capabilities;
    capabilities.colour_count = 8;
    capabilities.setaf = c.setaf;
    capabilities.setab = "x";
    capabilities.sgr0 = c.sgr0;
    bool plain = false;
    const std::string written = written_by(capabilities, [&](testrun::CapabilityTerminal& t) {
      for (const auto& [colour, word] :
           {std::pair{testrun::colour::green, "ok"}, std::pair{testrun::colour::red, "x"},
            std::pair{testrun::colour::green, "y"}}) {
        // The calls must succeed even when the expansion fails, since falling back to plain is not
        // an output error.
        check_ok(t.set_foreground(colour));
        check_ok(t.write(word));
        check_ok(t.reset());
      }
      // Read inside the function, because the terminal is gone when written_by() returns.
      plain = t.plain();
    });
    check_eq(std::string(c.label) + ": " + written + (plain ? " (plain)" : ""),
             std::string(c.label) + ": " + c.written);
  }

  // A write that fails is an output error too.
  testrun::TerminalCapabilities plain = testrun::builtin_mintty_capabilities();
  // Descriptor -1 is never open, so the system refuses the write with error 9.
  testrun::CapabilityTerminal closed(plain, -1);
  const testrun::IoResult result = closed.write("x");
  check(!result.ok(), "write to a closed descriptor fails");
  check_eq(result.error().description, std::string("Bad file descriptor (os error 9)"));
}

// The built-in description has 8 colours, so colour 9 must be written as 1: the sequence for red
// appears twice in a row in the expected bytes.
void mintty_builtin_writes_ansi_sequences() {
  const auto capabilities = testrun::builtin_mintty_capabilities();
  check_eq(capabilities.colour_count, 8u);
  check_eq(capabilities.bold, std::optional<std::string>("\x1b[1m"));
  check_eq(capabilities.setab, std::optional<std::string>("\x1b[4%p1%dm"));
  const std::string written = written_by(capabilities, [](auto& t) {
    check_ok(t.set_foreground(testrun::colour::green));
    check_ok(t.write("ok"));
    check_ok(t.reset());
    check_ok(t.set_foreground(testrun::colour::red));
    check_ok(t.set_foreground(9));
    check_ok(t.set_foreground(testrun::colour::cyan));
    check_ok(t.flush());
  });
  check_eq(written, std::string("\x1b[32mok\x1b[0m\x1b[31m\x1b[31m\x1b[36m"));
}

// ---------------------------------------------------------------------------
// Choosing the output.

void choose_output_by_environment() {
  const TemporaryFolder database;
  // The entry has no bold, unlike the built-in description, and 16 colours in place of 8; the
  // checks below use this to tell the two apart.
  compile(database, "fixture-term|a fixture,\n\tcolors#16, setaf=<%p1%d>, setab=[%p1%d], sgr0=0,\n");
  // The file lies where a lookup of corrupt-term finds it, but its content is not a compiled
  // entry, so the search succeeds and the reading fails.
  check(testsupport::write_file(database.path() + "/c/corrupt-term", "not an entry"),
        "corrupt entry written");
  const std::string& db = database.path();
  enum class Chosen { Plain, Entry, Builtin };
  // TERM has to be set for any colour. A readable entry wins even under mintty; if there is none,
  // or it cannot be read, or the name is refused, MSYSCON=mintty.exe selects the built-in
  // description, and otherwise the output is plain. The cases with no-such-term use TERMINFO_DIRS
  // to confine the search to the test's folder.
  const std::vector<std::tuple<std::string_view, std::map<std::string, std::string>, Chosen>> cases = {
      {"entry found", {{"TERM", "fixture-term"}, {"TERMINFO", db}}, Chosen::Entry},
      {"entry found, mintty ignored",
       {{"TERM", "fixture-term"}, {"TERMINFO", db}, {"MSYSCON", "mintty.exe"}},
       Chosen::Entry},
      {"no entry, mintty",
       {{"TERM", "no-such-term"}, {"TERMINFO_DIRS", db}, {"MSYSCON", "mintty.exe"}},
       Chosen::Builtin},
      {"unreadable entry, mintty",
       {{"TERM", "corrupt-term"}, {"TERMINFO", db}, {"MSYSCON", "mintty.exe"}},
       Chosen::Builtin},
      {"unsafe name, mintty",
       {{"TERM", "../c/corrupt-term"}, {"TERMINFO", db}, {"MSYSCON", "mintty.exe"}},
       Chosen::Builtin},
      {"empty name, mintty", {{"TERM", ""}, {"TERMINFO", db}, {"MSYSCON", "mintty.exe"}}, Chosen::Builtin},
      {"no entry, other console",
       {{"TERM", "no-such-term"}, {"TERMINFO_DIRS", db}, {"MSYSCON", "sh.exe"}},
       Chosen::Plain},
      {"unreadable entry", {{"TERM", "corrupt-term"}, {"TERMINFO", db}}, Chosen::Plain},
      {"no TERM, mintty", {{"TERMINFO", db}, {"MSYSCON", "mintty.exe"}}, Chosen::Plain},
      {"nothing set", {}, Chosen::Plain},
  };
  for (const auto& [label, settings, expected] : cases) {
    const auto output = testrun::choose_report_output(environment(settings));
    // Gives null when the output is not a capability terminal, which leaves the choice at Plain.
    const auto* terminal = dynamic_cast<const testrun::CapabilityTerminal*>(output.get());
    Chosen chosen = Chosen::Plain;
    if (terminal != nullptr) chosen = terminal->capabilities().bold ? Chosen::Builtin : Chosen::Entry;
    // The failure text shows the choices as numbers: 0 is plain, 1 the entry and 2 the built-in
    // description.
    check_eq(std::string(label) + " -> " + std::to_string(static_cast<int>(chosen)),
             std::string(label) + " -> " + std::to_string(static_cast<int>(expected)));
    // Whatever the type, a report learns about colours through colour_terminal(), so this must be
    // null exactly for the plain output.
    check_eq(output->colour_terminal() != nullptr, expected != Chosen::Plain);
    if (expected == Chosen::Entry) {
      check_eq(terminal->capabilities().colour_count, 16u);
      check_eq(terminal->capabilities().setaf, std::optional<std::string>("<%p1%d>"));
    }
    if (expected == Chosen::Plain) {
      check(dynamic_cast<testrun::PlainStdout*>(output.get()) != nullptr, "plain output");
    }
  }
}

void use_colour_follows_the_choice() {
  using testrun::ColorChoice;
  // The fields are the choice, no_capture, whether the output is a terminal, and the answer. Auto
  // gives colour only on a terminal with no_capture false; for Always and Never the other two make
  // no difference in these cases.
  const std::vector<std::tuple<ColorChoice, bool, bool, bool>> cases = {
      {ColorChoice::Always, false, false, true}, {ColorChoice::Always, true, false, true},
      {ColorChoice::Always, true, true, true},   {ColorChoice::Never, false, true, false},
      {ColorChoice::Never, true, true, false},   {ColorChoice::Auto, false, true, true},
      {ColorChoice::Auto, true, true, false},    {ColorChoice::Auto, false, false, false},
      {ColorChoice::Auto, true, false, false},
  };
  for (const auto& [color, no_capture, is_terminal, expected] : cases) {
    check_eq(testrun::use_colour(color, no_capture, is_terminal), expected);
  }
}

// Kept in name order, like the registry in the suite's own tests. A new test function runs only
// once it has a line here.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("capability_terminal_colour_rules", capability_terminal_colour_rules),
    testrun::test_case("capability_terminal_matches_tput_on_real_entries",
                       capability_terminal_matches_tput_on_real_entries),
    testrun::test_case("choose_output_by_environment", choose_output_by_environment),
    testrun::test_case("delay_marks_are_not_written", delay_marks_are_not_written),
    testrun::test_case("entry_without_setaf_has_no_colours", entry_without_setaf_has_no_colours),
    testrun::test_case("expansion_failure_falls_back_to_plain", expansion_failure_falls_back_to_plain),
    testrun::test_case("mintty_builtin_writes_ansi_sequences", mintty_builtin_writes_ansi_sequences),
    testrun::test_case("reader_agrees_with_infocmp_on_real_entries",
                       reader_agrees_with_infocmp_on_real_entries),
    testrun::test_case("reader_and_expansion_agree_with_tput_on_real_entries",
                       reader_and_expansion_agree_with_tput_on_real_entries),
    testrun::test_case("reader_maps_every_standard_name", reader_maps_every_standard_name),
    testrun::test_case("reader_reads_a_hand_made_entry", reader_reads_a_hand_made_entry),
    testrun::test_case("reader_reads_both_formats_with_extended_capabilities",
                       reader_reads_both_formats_with_extended_capabilities),
    testrun::test_case("reader_rejects_corrupt_entries", reader_rejects_corrupt_entries),
    testrun::test_case("reader_rejects_every_truncation_of_real_entries",
                       reader_rejects_every_truncation_of_real_entries),
    testrun::test_case("reader_rejects_oversized_entries", reader_rejects_oversized_entries),
    testrun::test_case("reader_survives_changed_bytes", reader_survives_changed_bytes),
    testrun::test_case("reader_treats_negative_values_as_absent", reader_treats_negative_values_as_absent),
    testrun::test_case("reset_uses_the_first_of_sgr0_sgr_op", reset_uses_the_first_of_sgr0_sgr_op),
    testrun::test_case("search_finds_the_first_folder_with_the_entry",
                       search_finds_the_first_folder_with_the_entry),
    testrun::test_case("search_folders_follow_the_settings", search_folders_follow_the_settings),
    testrun::test_case("unsafe_terminal_names_name_no_entry", unsafe_terminal_names_name_no_entry),
    testrun::test_case("use_colour_follows_the_choice", use_colour_follows_the_choice),
};

}  // namespace

int main() { testrun::run_registry(registry); }
