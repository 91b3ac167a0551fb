// The root command of `tovra` and its 28 commands, in declaration order, plus the
// built-in help and version definitions every tree gets.
#include "cli/argument_builders.h"
#include "cli/command_tables.h"
#include "cli/parse.h"

namespace tovra::cli {
namespace {

using namespace arguments;

// Aliases sit in their own list, apart from the name. `find_subcommand` resolves `deliver` to the
// `send` definition, whose name is still `send`, and conversion looks commands up by that name, so
// an alias needs no converter of its own.
constexpr std::string_view send_aliases[] = {"deliver"};
constexpr std::string_view ring_aliases[] = {"ask"};

// The first string of each entry is the id that convert.cpp passes to its field readers, so
// renaming an id here means renaming it there too. `mode` is read there as a field that must have
// a value, and its default is what fills it when the user omits it.
constexpr ArgumentDef setup_arguments[] = {
    required_text("id", "ID"),
    defaulted_text("mode", "MODE", "listen"),
};
// `timeout` carries its default as the text "500" but is typed U64, and conversion reads it as a
// mandatory number. `session_id` and `pulse_interval` have no default, so they are read as
// optional fields and may stay absent.
constexpr ArgumentDef poll_arguments[] = {
    required_text("id", "ID"),
    defaulted_text("mode", "MODE", "listen"),
    flag("setup", "setup"),
    flag("live", "live"),
    flag("psyche", "psyche"),
    option("timeout", "timeout", "TIMEOUT", ValueType::U64,
           "TCP accept timeout in milliseconds (default: 500)", "500"),
    option("session_id", "session-id", "SESSION_ID", ValueType::Text,
           "Use this session ID instead of generating one (accepts Claude Code UUID)"),
    option("pulse_interval", "pulse-interval", "PULSE_INTERVAL", ValueType::U64,
           "Pulse interval in seconds. Emit PULSE_TRIGGER and exit after this many seconds with no message"),
};
// Ids use underscores and the long names use hyphens: `--reply-to` on the command line is looked
// up as `reply_to` during conversion.
constexpr ArgumentDef send_arguments[] = {
    required_text("target", "TARGET"),
    optional_text("from", "FROM"),
    option("reply_to", "reply-to", "REPLY_TO", ValueType::Text,
           "Reply to a sender (formerly standalone reply command)"),
    flag("deferred", "deferred",
         "Deferred delivery: spool only, no TCP wake. Hooks deliver on natural cadence"),
};
constexpr ArgumentDef ring_arguments[] = {
    required_text("target", "TARGET"),
    optional_text("from", "FROM"),
};
constexpr ArgumentDef list_arguments[] = {
    flag("online", "online", "Show only online perches"),
};
constexpr ArgumentDef stop_arguments[] = {
    optional_text("id", "ID"),
    flag("all", "all"),
};
constexpr ArgumentDef cleanup_session_arguments[] = {
    optional_text("session_id", "SESSION_ID"),
};
constexpr ArgumentDef reboot_arguments[] = {
    optional_text("id", "ID"),
};
// Shared by the top-level `signoff` and `stash`, so an argument added here appears on both
// commands, and both converters have to read it.
constexpr ArgumentDef signoff_arguments[] = {
    required_text("id", "ID"),
    optional_text("has_psyche", "HAS_PSYCHE"),
};
constexpr ArgumentDef reply_arguments[] = {
    required_text("sender", "SENDER"),
    optional_text("my_id", "MY_ID"),
};
// `message_file` is typed Path and must be read with `optional_path`, because the text readers
// look for a different value type and would report it as absent. The word list comes last since it
// collects the remaining positionals, after `self_id` and `time_spec` have taken theirs.
constexpr ArgumentDef new_alarm_arguments[] = {
    required_text("self_id", "SELF_ID"),
    required_text("time_spec", "TIME_SPEC"),
    option(
        "message_file", "message-file", "MESSAGE_FILE", ValueType::Path,
        "Optional path to a file whose contents are used as the alarm body. Takes precedence over stdin when "
        "set. Positional message args still win over both (MSYS-safe transports, D-14)"),
    trailing_words("message", "MESSAGE"),
};
constexpr ArgumentDef list_working_arguments[] = {
    optional_text("self_id", "SELF_ID"),
};
// `period` is 64-bit and `gen` 32-bit, matching the fields of the record. The type chosen here
// must agree with the reader used in convert.cpp: a U64 `gen` read with `u32` would be reported as
// missing.
constexpr ArgumentDef psyche_wrapper_arguments[] = {
    required_text("self_id", "SELF_ID"),
    required_number("period", "PERIOD", ValueType::U64),
    required_number("gen", "GEN", ValueType::U32),
    required_text("session_name", "SESSION_NAME"),
};
// Shared by `_spine-wrapper` and `_touch-wrapper`, whose records have the same two fields.
constexpr ArgumentDef wrapper_arguments[] = {
    required_text("spine_id", "SPINE_ID"),
    required_text("touch_id", "TOUCH_ID"),
};
constexpr ArgumentDef doctor_arguments[] = {
    flag("fix", "fix", "Auto-fix issues (clean stale perches, registry entries)"),
};
constexpr ArgumentDef echo_commune_arguments[] = {
    required_text("session_uuid", "SESSION_UUID"),
    required_text("self_id", "SELF_ID"),
    required_text("psyche_id", "PSYCHE_ID"),
};

// Filled by position in the table below, so the member order matters: `{signoff_arguments, {},
// hidden}` means those arguments, no aliases, hidden. The spans do not own their arrays, which is
// why the arrays above live at namespace scope.
struct CommandOptions {
  std::span<const ArgumentDef> arguments{};
  std::span<const std::string_view> aliases{};
  bool hidden = false;
};

// Builds a command without subcommands; whatever is not set here keeps the `CommandDef` default.
// `live` is written out in full below because it needs subcommands and the two flags that this
// helper does not cover.
constexpr CommandDef command(std::string_view name, std::string_view about, CommandOptions options = {}) {
  return CommandDef{.name = name,
                    .about = about,
                    .hidden_aliases = options.aliases,
                    .hidden = options.hidden,
                    .arguments = options.arguments};
}

// Gives a readable name to the `true` in the third position of the option braces.
constexpr bool hidden = true;

// A list rather than a single value, so that a nested command can be named by its path, as in
// `help live start`.
constexpr ArgumentDef help_command_arguments[] = {
    ArgumentDef{
        .id = "command", .placeholder = "COMMAND", .help = "Print help for the subcommand(s)", .list = true},
};

}  // namespace

// Each name needs an entry of the same spelling in convert.cpp's `command_converters`; without one
// the command converts to a `Cli` that holds no command, and no error is raised. The array size
// comes from the header: an entry too many fails to compile, but an entry too few leaves a
// default-constructed definition at the end.
const CommandDef top_level_commands[top_level_command_count] = {
    command("setup", "Register a perch (listener inbox)", {setup_arguments}),
    command("poll", "Poll for incoming messages", {poll_arguments}),
    command("send", "Send a message to a target perch (fire-and-forget)", {send_arguments, send_aliases}),
    command("ring", "Send a message and wait for reply (alias: ask)", {ring_arguments, ring_aliases}),
    command("list", "List active perches", {list_arguments}),
    command("whoami", "Identify which active perch belongs to this session"),
    command("stop", "Stop a perch or all perches", {stop_arguments}),
    command("cleanup-session", "Clean up a session", {cleanup_session_arguments}),
    command("gsd-setup", "Set up GSD workflow"),
    command("reboot", "Reboot an agent", {reboot_arguments}),
    command("signoff", "Deprecated: use `live signoff` instead", {signoff_arguments, {}, hidden}),
    command("stash", "Deprecated: use signoff instead", {signoff_arguments, {}, hidden}),
    command("reply", "Deprecated: use `send --reply-to` instead", {reply_arguments, {}, hidden}),
    command("session-resume", "Resume a session"),
    command("plugin-session-start", "Plugin SessionStart hook handler (env var injection + session-resume)"),
    CommandDef{.name = "live",
               .about = "Live agent subcommands",
               .subcommands = live_commands,
               .help_when_empty = true,
               .needs_subcommand = true},
    command("new-alarm",
            "Schedule a one-shot timed reminder (formerly the live-scoped timed-pulse subcommand; relocated "
            "under "
            "$TOVRA because the Self listener owns firing. See Phase 18.7)",
            {new_alarm_arguments}),
    command("hook-subagent-start", "Hidden: SubagentStart hook handler (reads stdin JSON)", {{}, {}, hidden}),
    command("hook-subagent-stop", "Hidden: SubagentStop hook handler (reads stdin JSON)", {{}, {}, hidden}),
    command("list-working", "List active working perches", {list_working_arguments}),
    command("_psyche-wrapper", "Hidden: Psyche wrapper loop (spawned by live start)",
            {psyche_wrapper_arguments, {}, hidden}),
    command("_spine-wrapper", "Hidden: Spine wrapper loop (spawned by boot-spine)",
            {wrapper_arguments, {}, hidden}),
    command("_touch-wrapper", "Hidden: Touch health-check loop (spawned by Spine wrapper)",
            {wrapper_arguments, {}, hidden}),
    command("hook-check", "Hidden: PreToolUse hook handler (reads stdin JSON)", {{}, {}, hidden}),
    command("hook-idle", "Hidden: Notification|idle_prompt hook handler (reads stdin JSON)",
            {{}, {}, hidden}),
    command("hook-prompt", "Hidden: UserPromptSubmit hook handler (reads stdin JSON)", {{}, {}, hidden}),
    command("doctor", "Run diagnostic checks on tovra/vrk health", {doctor_arguments}),
    command("_echo-commune", "Hidden: Echo commune handler (spawned by Stop hook)",
            {echo_commune_arguments, {}, hidden}),
};

// Defined once on its own, outside the argument arrays above, which therefore do not list help or
// version themselves.
const ArgumentDef help_flag_def = ArgumentDef{.id = "help",
                                              .form = ArgumentForm::Flag,
                                              .type = ValueType::Flag,
                                              .long_name = "help",
                                              .short_name = 'h',
                                              .help = "Print help"};
const ArgumentDef version_flag_def = ArgumentDef{.id = "version",
                                                 .form = ArgumentForm::Flag,
                                                 .type = ValueType::Flag,
                                                 .long_name = "version",
                                                 .short_name = 'V',
                                                 .help = "Print version"};
// Not an entry of the top-level table, so `find_subcommand` on the root does not return it for the
// word `help`, and no converter exists for it.
const CommandDef help_subcommand_def = CommandDef{
    .name = "help",
    .about = "Print this message or the help of the given subcommand(s)",
    .arguments = help_command_arguments,
};

// Unlike `live`, the root does not demand a subcommand. This agrees with the records:
// `Cli::command` is optional, while `Commands::Live` holds a `LiveCommands` directly.
CommandTree build_command_tree() {
  return CommandTree{CommandDef{.name = "tovra",
                                .about = "Dudoriv tovra messaging for Claude Code",
                                .version = "1.9.3",
                                .subcommands = top_level_commands,
                                .help_when_empty = true,
                                .needs_subcommand = false}};
}

// Searches direct children only, with exact, case-sensitive comparison. Hidden commands are found
// like the others, so `stash` resolves although it is marked hidden.
const CommandDef* find_subcommand(const CommandDef& parent, std::string_view word) {
  for (const CommandDef& sub : parent.subcommands) {
    if (sub.name == word) return &sub;
    // A command's aliases are tried before the next command's name, so if an alias equalled the
    // name of a later command, the earlier entry would win. For `ask`, the search passes `setup`,
    // `poll` and `send` and stops at the alias of `ring`.
    for (std::string_view alias : sub.hidden_aliases) {
      if (alias == word) return &sub;
    }
  }
  // An unknown word gives null, which callers have to test before using the result.
  return nullptr;
}

}  // namespace tovra::cli
