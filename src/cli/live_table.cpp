// The 13 subcommands of the `live` group, in declaration order.
#include "cli/argument_builders.h"
#include "cli/command_tables.h"

namespace tovra::cli {
namespace {

using namespace arguments;

// Used by both `start` and `revive`, so a change here alters both commands.
constexpr ArgumentDef start_arguments[] = {
    required_text("id", "ID"),
    option("period", "period", "PERIOD", ValueType::U64),
};
constexpr ArgumentDef stop_arguments[] = {
    optional_text("id", "ID"),
    flag("all", "all"),
};
// Shared by `commune`, `psyche-download` and `clear-psyche`.
constexpr ArgumentDef optional_self_id_arguments[] = {
    optional_text("self_id", "SELF_ID"),
};
constexpr ArgumentDef pulse_wait_arguments[] = {
    required_number("seconds", "SECONDS", ValueType::U64),
};
// The list has to stand last, because the matcher gives it every word that remains: "context-save
// a1 fixed the build" sets self_id to "a1" and summary to three words.
constexpr ArgumentDef context_save_arguments[] = {
    required_text("self_id", "SELF_ID"),
    trailing_words("summary", "SUMMARY"),
};
constexpr ArgumentDef boot_spine_arguments[] = {
    required_text("id", "ID"),
};
// Positionals are filled in declaration order, so has_psyche can only be given after id. The
// option may stand before, between or after them.
constexpr ArgumentDef signoff_arguments[] = {
    required_text("id", "ID"),
    optional_text("has_psyche", "HAS_PSYCHE"),
    option("message", "message", "MESSAGE", ValueType::Text,
           "Optional final commune message bundled with signoff", nullptr, 'm'),
};
constexpr ArgumentDef amend_signoff_arguments[] = {
    required_text("self_id", "SELF_ID"),
    trailing_words("message", "MESSAGE"),
};

// The arguments are passed as a span, not copied, so the array behind it needs static storage, as
// the tables above have.
constexpr CommandDef live_command(std::string_view name, std::string_view about,
                                  std::span<const ArgumentDef> arguments = {}) {
  return CommandDef{.name = name, .about = about, .arguments = arguments};
}

}  // namespace

// The size is fixed apart from the entries: one entry too many does not compile, but one too few
// leaves an entry at the end that no initializer filled. Change the count together with the table.
const CommandDef live_commands[live_command_count] = {
    live_command("start", "Start a live agent", start_arguments),
    live_command("stop", "Stop a live agent or all live agents", stop_arguments),
    live_command("list", "List live agents"),
    live_command("commune", "Send a communal update (reads message body from stdin)",
                 optional_self_id_arguments),
    live_command("pulse-wait", "Wait for a pulse", pulse_wait_arguments),
    live_command("list-psyches", "List psyche processes"),
    live_command("context-save", "Save context for a live agent", context_save_arguments),
    live_command("psyche-download", "Download psyche state", optional_self_id_arguments),
    live_command("clear-psyche", "Clear psyche state", optional_self_id_arguments),
    live_command("revive", "Revive a live agent", start_arguments),
    live_command("boot-spine", "Start the Spine supervisor", boot_spine_arguments),
    live_command("signoff", "Graceful signoff with INIT_SIGNOFF", signoff_arguments),
    live_command("amend-signoff", "Amend Psyche context after signoff with additional notes",
                 amend_signoff_arguments),
};

}  // namespace tovra::cli
