#pragma once
// IWYU pragma: private
// Reading compiled terminal-capability entries: the legacy format (16-bit numbers)
// and the extended-number format (32-bit numbers), each optionally followed by a
// section of extended capabilities that are known by name only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace testrun {

// The largest entries each format allows; larger files are rejected.
inline constexpr std::size_t max_legacy_entry_size = 4096;
inline constexpr std::size_t max_extended_number_entry_size = 32768;

// The capabilities of one terminal. Absent and cancelled capabilities are not
// kept: a boolean is true only when set, numbers and strings are present only
// when the entry gives them a value.
struct TerminfoEntry {
  // The names field: "name|alias|...|description".
  std::string names;
  // Standard capabilities by storage index (see terminfo_names.h).
  std::vector<bool> booleans;
  std::vector<std::optional<std::int32_t>> numbers;
  std::vector<std::optional<std::string>> strings;
  // Extended capabilities by name.
  std::vector<std::string> extended_booleans;
  std::vector<std::pair<std::string, std::int32_t>> extended_numbers;
  std::vector<std::pair<std::string, std::string>> extended_strings;

  // Capabilities by name, standard ones first, then extended ones.
  bool flag(std::string_view name) const;
  std::optional<std::int32_t> number(std::string_view name) const;
  std::optional<std::string_view> string(std::string_view name) const;
};

// Why an entry could not be read.
struct TerminfoError {
  std::string message;
};

using TerminfoResult = std::variant<TerminfoEntry, TerminfoError>;

// Parses the bytes of a compiled entry. Never reads outside `bytes`; a truncated,
// oversized or inconsistent entry gives an error.
TerminfoResult parse_terminfo(std::string_view bytes);

// Reads and parses the compiled entry in the file at `path`. Only a regular file
// is read, and no more of it than the largest entry allowed.
TerminfoResult read_terminfo_file(const std::string& path);

}  // namespace testrun
