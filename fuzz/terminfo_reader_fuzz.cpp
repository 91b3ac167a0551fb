// Fuzzes the reader of compiled terminal-capability entries. An accepted entry is
// then used as the runner uses one: its colour capabilities are looked up and
// expanded for a few colours, and written out through a capability terminal.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_support.h"
#include "testrun/terminal/capability_terminal.h"
#include "testrun/terminal/terminfo_names.h"
#include "testrun/terminal/terminfo_reader.h"
#include "testrun/terminal/terminfo_search.h"
#include "testrun/terminal/tparm.h"

namespace {

using fuzzsupport::require;

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The capabilities of the entry: strings never hold a NUL byte (they were
// NUL-terminated), numbers kept are values, and every capability the entry has is
// found by its name.
void check_lookups(const testrun::TerminfoEntry& entry) {
  require(!holds_nul(entry.names), "the names field holds no NUL byte");
  for (std::size_t i = 0; i < entry.strings.size(); ++i) {
    if (!entry.strings[i]) continue;
    require(!holds_nul(*entry.strings[i]), "a string capability holds no NUL byte");
    if (i < testrun::standard_string_count) {
      require(entry.string(testrun::standard_string_names[i]) == *entry.strings[i],
              "a standard string is found by its name", testrun::standard_string_names[i]);
    }
  }
  for (const std::optional<std::int32_t>& number : entry.numbers) {
    if (number) require(*number >= 0, "a number capability kept is not negative");
  }
  for (const auto& [name, value] : entry.extended_strings) {
    require(!holds_nul(name) && !holds_nul(value), "an extended string and its name hold no NUL byte");
    require(entry.string(name).has_value(), "an extended string is found by its name", name);
  }
  for (const auto& [name, value] : entry.extended_numbers) {
    require(value >= 0, "an extended number kept is not negative");
    require(entry.number(name).has_value(), "an extended number is found by its name", name);
  }
  for (const std::string& name : entry.extended_booleans) {
    require(entry.flag(name), "an extended boolean is found by its name", name);
  }
}

void check_expansion(const std::optional<std::string>& capability, std::int32_t colour,
                     testrun::TparmStaticVariables& statics) {
  if (!capability) return;
  const testrun::TparmParam param{colour};
  const auto expanded = testrun::expand_parameterised(*capability, std::span(&param, 1), statics);
  if (const auto* text = std::get_if<std::string>(&expanded)) {
    require(text->size() <= testrun::max_expansion_size, "an expansion stays within its size limit");
    require(!holds_nul(*text), "an expanded capability holds no NUL byte", *text);
  } else {
    require(!std::get<testrun::TparmError>(expanded).message.empty(), "an expansion error says why");
  }
}

// A descriptor of the null device, for writing escape sequences nowhere.
int null_device() {
  static const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

void use_as_terminal(const testrun::TerminfoEntry& entry) {
  const testrun::TerminalCapabilities capabilities = testrun::capabilities_of(entry);
  testrun::TparmStaticVariables statics;
  for (const std::int32_t colour : {0, 1, 7, 8, 15, 255, -1}) {
    check_expansion(capabilities.setaf, colour, statics);
    check_expansion(capabilities.setab, colour, statics);
  }
  testrun::CapabilityTerminal terminal(capabilities, null_device());
  for (const unsigned colour : {1u, 9u, 15u, 200u}) {
    const testrun::IoResult written = terminal.set_foreground(colour);
    require(written.ok() || !written.error().description.empty(), "a failed colour change says why");
  }
  const testrun::IoResult reset = terminal.reset();
  require(reset.ok() || !reset.error().description.empty(), "a failed reset says why");
}

// A TERM value that may name an entry cannot lead out of the database folders.
void check_terminal_name(std::string_view bytes) {
  const std::string_view term = bytes.substr(0, testrun::max_terminal_name_length + 1);
  if (!testrun::is_safe_terminal_name(term)) return;
  require(!term.empty() && term.size() <= testrun::max_terminal_name_length,
          "a safe terminal name has a length");
  require(term.find('/') == std::string_view::npos && term.find("..") == std::string_view::npos &&
              !holds_nul(term),
          "a safe terminal name cannot leave its folder", term);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzzsupport::input_bytes(data, size);
  check_terminal_name(bytes);
  const testrun::TerminfoResult result = testrun::parse_terminfo(bytes);
  if (const auto* entry = std::get_if<testrun::TerminfoEntry>(&result)) {
    check_lookups(*entry);
    use_as_terminal(*entry);
  } else {
    require(!std::get<testrun::TerminfoError>(result).message.empty(), "a rejected entry says why");
  }
  return 0;
}
