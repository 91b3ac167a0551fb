/*
 * Copies the colour strings out of a terminal entry and expands them on demand into escape
 * sequences for a file descriptor. Each colour operation expands its string, strips the delay
 * marks and passes the rest to write. Two pieces of state last between calls: the static variables
 * that expansions may change, and the plain flag, which a failed expansion sets and nothing
 * clears.
 */
#include "testrun/terminal/capability_terminal.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace testrun {

namespace {

std::optional<std::string> string_capability(const TerminfoEntry& entry, std::string_view name) {
  const auto value = entry.string(name);
  if (!value) return std::nullopt;
  // The copy lets the capabilities outlive the entry, which callers may drop right after the
  // conversion.
  return std::string(*value);
}

// The length of the delay mark at the start of `text`, or 0 when there is none.
std::size_t delay_length(std::string_view text) {
  // For "$<50/>" the digits end at index 4, the "/" is passed, and ">" at index 5 gives length 6.
  // A mark without a digit, such as "$<>", or without the closing ">" gives 0 and stays in the
  // text as ordinary bytes.
  if (text.substr(0, 2) != "$<") return 0;
  std::size_t end = 2;
  bool digits = false;
  for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end) digits = true;
  if (end < text.size() && text[end] == '.') {
    for (++end; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end) digits = true;
  }
  for (; end < text.size() && (text[end] == '*' || text[end] == '/'); ++end) {
  }
  if (!digits || end >= text.size() || text[end] != '>') return 0;
  return end + 1;
}

}  // namespace

std::string without_delays(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (const std::size_t length = delay_length(bytes.substr(i))) {
      i += length;
    } else {
      text += bytes[i++];
    }
  }
  return text;
}

TerminalCapabilities capabilities_of(const TerminfoEntry& entry) {
  TerminalCapabilities capabilities;
  capabilities.setaf = string_capability(entry, "setaf");
  capabilities.setab = string_capability(entry, "setab");
  capabilities.sgr0 = string_capability(entry, "sgr0");
  capabilities.sgr = string_capability(entry, "sgr");
  capabilities.op = string_capability(entry, "op");
  // With just one of the two strings the count stays 0, and set_foreground then writes nothing for
  // any colour.
  if (capabilities.setaf && capabilities.setab) {
    capabilities.colour_count = static_cast<unsigned>(entry.number("colors").value_or(0));
  }
  return capabilities;
}

TerminalCapabilities builtin_mintty_capabilities() {
  TerminalCapabilities capabilities;
  capabilities.colour_count = 8;
  capabilities.setaf = "\x1b[3%p1%dm";
  capabilities.setab = "\x1b[4%p1%dm";
  capabilities.sgr0 = "\x1b[0m";
  capabilities.bold = "\x1b[1m";
  return capabilities;
}

CapabilityTerminal::CapabilityTerminal(TerminalCapabilities capabilities, int fd)
    : capabilities_(std::move(capabilities)), fd_(fd) {}

IoResult CapabilityTerminal::write(std::string_view bytes) { return write_all(fd_, bytes); }

IoResult CapabilityTerminal::flush() { return {}; }

IoResult CapabilityTerminal::set_foreground(unsigned colour) {
  if (plain_) return {};
  const unsigned count = capabilities_.colour_count;
  // With 8 colours, 9 becomes 1; with 16 it stays 9. With 4 colours, 12 becomes 4, which the next
  // check still rejects.
  if (colour >= 8 && colour <= 15 && colour >= count) colour -= 8;
  if (colour >= count || !capabilities_.setaf) return {};
  const TparmParam param{static_cast<std::int32_t>(colour)};
  // The expansions work on copies of the static variables. The trial reset's changes are thrown
  // away, and statics_ takes over the colour's changes once both have succeeded, so a failure
  // leaves it untouched.
  TparmStaticVariables after_colour = statics_;
  auto expanded = expand_parameterised(*capabilities_.setaf, std::span(&param, 1), after_colour);
  // A colour is set only when the reset that ends it expands too, so that a broken
  // entry never leaves the screen coloured.
  TparmStaticVariables after_reset = after_colour;
  if (std::holds_alternative<TparmError>(expanded) || !expanded_reset(after_reset)) {
    plain_ = true;
    return {};
  }
  statics_ = after_colour;
  return write(without_delays(std::get<std::string>(expanded)));
}

IoResult CapabilityTerminal::reset() {
  if (plain_) return {};
  const std::optional<std::string> expanded = expanded_reset(statics_);
  if (!expanded) {
    plain_ = true;
    return {};
  }
  return write(without_delays(*expanded));
}

std::optional<std::string> CapabilityTerminal::expanded_reset(TparmStaticVariables& statics) const {
  // The first string present decides: if it fails to expand, the later ones are not tried. An
  // entry with none of them yields an empty string, which counts as success and so does not turn
  // the terminal plain.
  for (const auto* capability : {&capabilities_.sgr0, &capabilities_.sgr, &capabilities_.op}) {
    if (!*capability) continue;
    auto expanded = expand_parameterised(**capability, {}, statics);
    if (auto* text = std::get_if<std::string>(&expanded)) return std::move(*text);
    return std::nullopt;
  }
  return std::string();
}

}  // namespace testrun
