#pragma once
// The typed records that a parsed `tovra` command line becomes, and their one-line
// diagnostic rendering.
//
// Field vocabulary: text = std::string (the bytes as given), optional text =
// std::optional<std::string>, flag = bool, counts = std::uint64_t (`gen` alone is
// std::uint32_t), optional counts = std::optional<std::uint64_t>, optional path =
// std::optional<std::string> holding the bytes exactly as written (they need not be
// UTF-8), list of texts = std::vector<std::string> in command-line order.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovra::cli {

// The subcommands of the `live` group.
struct LiveCommands {
  struct Start {
    std::string id;
    std::optional<std::uint64_t> period;
  };
  struct Stop {
    std::optional<std::string> id;
    bool all = false;
  };
  struct List {};
  struct Commune {
    std::optional<std::string> self_id;
  };
  struct PulseWait {
    std::uint64_t seconds = 0;
  };
  struct ListPsyches {};
  struct ContextSave {
    std::string self_id;
    std::vector<std::string> summary;
  };
  struct PsycheDownload {
    std::optional<std::string> self_id;
  };
  struct ClearPsyche {
    std::optional<std::string> self_id;
  };
  struct Revive {
    std::string id;
    std::optional<std::uint64_t> period;
  };
  struct BootSpine {
    std::string id;
  };
  struct Signoff {
    std::string id;
    std::optional<std::string> has_psyche;
    std::optional<std::string> message;
  };
  struct AmendSignoff {
    std::string self_id;
    std::vector<std::string> message;
  };

  using Value = std::variant<Start, Stop, List, Commune, PulseWait, ListPsyches, ContextSave, PsycheDownload,
                             ClearPsyche, Revive, BootSpine, Signoff, AmendSignoff>;
  Value value;
};

// The top-level commands, in declaration order.
struct Commands {
  struct Setup {
    std::string id;
    std::string mode;
  };
  struct Poll {
    std::string id;
    std::string mode;
    bool setup = false;
    bool live = false;
    bool psyche = false;
    std::uint64_t timeout = 0;
    std::optional<std::string> session_id;
    std::optional<std::uint64_t> pulse_interval;
  };
  struct Send {
    std::string target;
    std::optional<std::string> from;
    std::optional<std::string> reply_to;
    bool deferred = false;
  };
  struct Ring {
    std::string target;
    std::optional<std::string> from;
  };
  struct List {
    bool online = false;
  };
  struct Whoami {};
  struct Stop {
    std::optional<std::string> id;
    bool all = false;
  };
  struct CleanupSession {
    std::optional<std::string> session_id;
  };
  struct GsdSetup {};
  struct Reboot {
    std::optional<std::string> id;
  };
  struct Signoff {
    std::string id;
    std::optional<std::string> has_psyche;
  };
  struct Stash {
    std::string id;
    std::optional<std::string> has_psyche;
  };
  struct Reply {
    std::string sender;
    std::optional<std::string> my_id;
  };
  struct SessionResume {};
  struct PluginSessionStart {};
  struct Live {
    LiveCommands command;
  };
  struct NewAlarm {
    std::string self_id;
    std::string time_spec;
    std::optional<std::string> message_file;  // a path
    std::vector<std::string> message;
  };
  struct HookSubagentStart {};
  struct HookSubagentStop {};
  struct ListWorking {
    std::optional<std::string> self_id;
  };
  struct PsycheWrapper {
    std::string self_id;
    std::uint64_t period = 0;
    std::uint32_t gen = 0;
    std::string session_name;
  };
  struct SpineWrapper {
    std::string spine_id;
    std::string touch_id;
  };
  struct TouchWrapper {
    std::string spine_id;
    std::string touch_id;
  };
  struct HookCheck {};
  struct HookIdle {};
  struct HookPrompt {};
  struct Doctor {
    bool fix = false;
  };
  struct EchoCommune {
    std::string session_uuid;
    std::string self_id;
    std::string psyche_id;
  };

  using Value = std::variant<Setup, Poll, Send, Ring, List, Whoami, Stop, CleanupSession, GsdSetup, Reboot,
                             Signoff, Stash, Reply, SessionResume, PluginSessionStart, Live, NewAlarm,
                             HookSubagentStart, HookSubagentStop, ListWorking, PsycheWrapper, SpineWrapper,
                             TouchWrapper, HookCheck, HookIdle, HookPrompt, Doctor, EchoCommune>;
  Value value;
};

// The root record of a successful parse.
struct Cli {
  std::optional<Commands> command;
};

// ---- Diagnostic rendering ----
//
// Texts render between double quotes. Escaped: `"` and `\` (with a backslash), line
// feed, carriage return, tab and NUL (as \n \r \t \0), other control and invisible
// format characters and combining marks (as \u{hex}, lower-case). A byte that is not
// part of well-formed UTF-8 (possible only in a path) renders as \xNN, lower-case.

std::string render_text(std::string_view bytes);

std::string render_value(std::string_view text);
std::string render_value(const std::string& text);
std::string render_value(const char* text);
std::string render_value(bool flag);
std::string render_value(std::uint64_t number);
std::string render_value(std::uint32_t number);
std::string render_value(const std::vector<std::string>& words);
std::string render_value(const Commands& command);
std::string render_value(const LiveCommands& command);

// Any other integer (e.g. a literal `5`) renders in decimal, like the fixed widths.
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, std::uint64_t> &&
         !std::same_as<T, std::uint32_t>) std::string render_value(T number) {
  return std::to_string(number);
}

// `None`, or `Some(<value>)`.
template <class T>
std::string render_value(const std::optional<T>& value) {
  return value ? "Some(" + render_value(*value) + ")" : std::string("None");
}

// One line: `Send { target: "t", from: None, reply_to: None, deferred: false }`.
std::string render(const Commands& command);
std::string render(const LiveCommands& command);

// The variant's name alone: "Send", "Live", "AmendSignoff".
std::string_view variant_name(const Commands& command);
std::string_view variant_name(const LiveCommands& command);

}  // namespace tovra::cli
