/*
 * Falls from the terminal's own entry to a built-in one and then to plain output. The reason an
 * entry could not be read is dropped here, so a bad terminal description never stops a run.
 * Whether to use colour is a separate decision, which does not look at the chosen output.
 */
#include "testrun/terminal/choose_output.h"

#include "testrun/terminal/capability_terminal.h"
#include "testrun/terminal/terminfo_reader.h"
#include "testrun/terminal/terminfo_search.h"

namespace testrun {

namespace {

std::optional<TerminfoEntry> read_entry(std::string_view term, const EnvLookup& env) {
  const auto path = find_terminfo_entry(term, env);
  if (!path) return std::nullopt;
  auto entry = read_terminfo_file(*path);
  if (auto* found = std::get_if<TerminfoEntry>(&entry)) return std::move(*found);
  return std::nullopt;
}

}  // namespace

std::unique_ptr<ReportOutput> choose_report_output(const EnvLookup& env) {
  if (const auto term = env("TERM")) {
    if (auto entry = read_entry(*term, env)) {
      return std::make_unique<CapabilityTerminal>(capabilities_of(*entry));
    }
    if (env("MSYSCON") == "mintty.exe") {
      return std::make_unique<CapabilityTerminal>(builtin_mintty_capabilities());
    }
  }
  return std::make_unique<PlainStdout>();
}

bool use_colour(ColorChoice color, bool no_capture, bool stdout_is_terminal) {
  switch (color) {
    case ColorChoice::Always:
      return true;
    case ColorChoice::Never:
      return false;
    case ColorChoice::Auto:
      break;
  }
  // Reached for Auto alone, since the explicit choices return above whatever the output is.
  return !no_capture && stdout_is_terminal;
}

}  // namespace testrun
