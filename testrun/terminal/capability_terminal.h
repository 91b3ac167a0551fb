#pragma once
// IWYU pragma: private
// A colour terminal driven by the capability strings of a terminal-capability
// entry: it writes the escape sequences that the entry describes.

#include <unistd.h>

#include <optional>
#include <string>

#include "testrun/terminal/report_output.h"
#include "testrun/terminal/terminfo_reader.h"
#include "testrun/terminal/tparm.h"

namespace testrun {

// What a capability terminal needs of an entry.
struct TerminalCapabilities {
  // The entry's "colors" when it has both "setaf" and "setab", else 0.
  unsigned colour_count = 0;
  std::optional<std::string> setaf;
  std::optional<std::string> setab;
  std::optional<std::string> sgr0;
  std::optional<std::string> sgr;
  std::optional<std::string> op;
  std::optional<std::string> bold;
};

// The capabilities of a database entry.
TerminalCapabilities capabilities_of(const TerminfoEntry& entry);

// The built-in entry for a terminal whose database entry is missing: 8 colours,
// setaf ESC "[3%p1%dm", setab ESC "[4%p1%dm", sgr0 ESC "[0m" and bold ESC "[1m".
TerminalCapabilities builtin_mintty_capabilities();

// `bytes` without the delay marks "$<n>" (also "$<n.m>", with "*" or "/" after the
// digits) that capability strings may hold: they ask for a pause, they are not
// meant for the screen.
std::string without_delays(std::string_view bytes);

// Writes to a file descriptor (standard output unless told otherwise), unbuffered.
// A capability string that cannot be expanded (a broken or hostile entry) turns the
// terminal plain for good: from then on the colour operations write nothing, and
// no error is reported, so a broken entry never fails a run.
class CapabilityTerminal final : public ColourTerminal {
 public:
  explicit CapabilityTerminal(TerminalCapabilities capabilities, int fd = STDOUT_FILENO);

  const TerminalCapabilities& capabilities() const { return capabilities_; }

  IoResult write(std::string_view bytes) override;
  IoResult flush() override;
  // Colours 8 to 15 fall back to 0 to 7 when the terminal has too few colours;
  // a colour the terminal does not have writes nothing.
  IoResult set_foreground(unsigned colour) override;
  // Writes the first of "sgr0", "sgr" and "op" that the entry has, or nothing.
  // Expanded strings are written without their delay marks.
  IoResult reset() override;

  // Whether an expansion failed, so that the colour operations write nothing.
  bool plain() const { return plain_; }

 private:
  // The reset string expanded with `statics`: empty when the entry has none,
  // nothing when it cannot be expanded.
  std::optional<std::string> expanded_reset(TparmStaticVariables& statics) const;

  TerminalCapabilities capabilities_;
  TparmStaticVariables statics_;
  int fd_;
  bool plain_ = false;
};

}  // namespace testrun
