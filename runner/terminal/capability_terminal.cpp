/*
 * Drives a terminal's colours through terminfo capability strings. A TerminalCapabilities record
 * comes either from a terminfo entry or from the built-in table, and CapabilityTerminal keeps it.
 * Colour and reset requests expand the matching string with its parameters, strip the delay marks
 * and write the bytes to the descriptor; a request the terminal has no capability for succeeds
 * without writing.
 */
#include "runner/terminal/capability_terminal.h"

#include <utility>

namespace testrun {

namespace {

std::optional<std::string> string_capability(const TerminfoEntry& entry, std::string_view name) {
  const auto value = entry.string(name);
  if (!value) return std::nullopt;
  return std::string(*value);
}

// The length of the delay mark at the start of `text`, or 0 when there is none.
std::size_t delay_length(std::string_view text) {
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
  // The colour count is read only when both setaf and setab are present; an entry without "colors"
  // then gives 0, which makes set_foreground write nothing.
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
  const unsigned count = capabilities_.colour_count;
  // Colours 8 to 15 fall back to 0 to 7 when the terminal has too few: with 8 colours, 9 becomes
  // 1; with 16 it stays 9.
  if (colour >= 8 && colour <= 15 && colour >= count) colour -= 8;
  if (colour >= count || !capabilities_.setaf) return {};
  const TparmParam param{static_cast<std::int32_t>(colour)};
  return write_expanded(*capabilities_.setaf, std::span(&param, 1));
}

IoResult CapabilityTerminal::reset() {
  // Takes the first capability present, in this order, and sends only that one.
  for (const auto* capability : {&capabilities_.sgr0, &capabilities_.sgr, &capabilities_.op}) {
    if (*capability) return write_expanded(**capability, {});
  }
  return {};
}

IoResult CapabilityTerminal::write_expanded(std::string_view capability, std::span<const TparmParam> params) {
  auto expanded = expand_parameterised(capability, params, statics_);
  if (auto* failure = std::get_if<TparmError>(&expanded)) {
    return IoError{"cannot expand a terminal capability: " + failure->message};
  }
  // Delays are removed after expansion, so marks are matched in their final form.
  return write(without_delays(std::get<std::string>(expanded)));
}

}  // namespace testrun
