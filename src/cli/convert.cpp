/*
 * Builds the typed `Cli` record by looking up the matched command's name in a table of converters,
 * each of which pulls its fields out of the match by id through a `FieldReader`. Level 0 of the
 * match is the root, level 1 the command, and level 2 the subcommand of `live`, which gets a
 * second reader of its own. A failed read does not stop the conversion: the reader notes the first
 * error and hands back a placeholder, so `error` must be checked after the converter returns and
 * before the record is used. Errors leave here with a raw message, and a separate step formats
 * them for display.
 */
#include "cli/convert.h"

#include "cli/error_builders.h"
#include "cli/help_text.h"

namespace tovra::cli {
namespace {

// Reads one command's fields out of the match, in the order they are asked for.
// The first field that cannot be filled sets `error`; later reads still return
// placeholder values so that a record expression can be completed and discarded.
class FieldReader {
 public:
  // Keeps a reference, so the match must outlive the reader. `level` must be a valid index,
  // because `value_of` does not check it; both places that create a reader test the number of
  // levels first.
  FieldReader(const MatchResult& match, std::size_t level) : match_(match), level_(level) {}

  // Copies the text, so the record does not depend on the match afterwards. The empty string
  // returned on failure is only a placeholder.
  std::string text(std::string_view id) {
    if (const auto* value = value_of<TextValue>(id)) return std::string(value->text);
    missing(id);
    return {};
  }
  // Absence is not an error here. A value stored under another type also comes back as absent, so
  // a mismatch with the argument table stays silent.
  std::optional<std::string> optional_text(std::string_view id) {
    if (const auto* value = value_of<TextValue>(id)) return std::string(value->text);
    return std::nullopt;
  }
  std::optional<std::string> optional_path(std::string_view id) {
    if (const auto* value = value_of<PathValue>(id)) return std::string(value->bytes);
    return std::nullopt;
  }
  // An unset flag has to be present in the match as `false`, with a source other than `NotGiven`.
  // A flag without a value is reported as missing rather than taken as false.
  bool flag(std::string_view id) {
    if (const auto* value = value_of<bool>(id)) return *value;
    missing(id);
    return false;
  }
  std::uint64_t u64(std::string_view id) {
    if (const auto* value = value_of<std::uint64_t>(id)) return *value;
    missing(id);
    return 0;
  }
  std::optional<std::uint64_t> optional_u64(std::string_view id) {
    if (const auto* value = value_of<std::uint64_t>(id)) return *value;
    return std::nullopt;
  }
  // Looks for the 32-bit alternative exactly; a 64-bit value is not narrowed but counts as
  // missing.
  std::uint32_t u32(std::string_view id) {
    if (const auto* value = value_of<std::uint32_t>(id)) return *value;
    missing(id);
    return 0;
  }
  // No words and no value both give an empty vector, so the record cannot tell them apart, and
  // neither is an error.
  std::vector<std::string> words(std::string_view id) {
    if (const auto* value = value_of<WordList>(id)) return {value->words.begin(), value->words.end()};
    return {};
  }
  // Defined after the converter tables because it searches `live_converters`, whose entries in
  // turn need this class.
  LiveCommands live_command();

  std::optional<ParseError> error;

 private:
  // Null covers three cases: no slot with this id, a slot that was not given, and a slot holding a
  // type other than T. Any source except `NotGiven` is accepted.
  template <class T>
  const T* value_of(std::string_view id) const {
    const ArgumentMatch* slot = match_.levels[level_].find(id);
    if (slot == nullptr || slot->source == ValueSource::NotGiven) return nullptr;
    return std::get_if<T>(&slot->value);
  }

  // Keeps the earliest failure, so the error reported is for the first unfillable field in reading
  // order.
  void fail(ParseError failure) {
    if (!error) error = std::move(failure);
  }

  // Reports the argument's id, not its placeholder: a missing `target` ends the message with
  // "target", not "TARGET".
  void missing(std::string_view id) {
    fail(raw_error(ErrorKind::MissingRequiredArgument,
                   "the following required argument was not provided: " + std::string(id),
                   {{ContextKind::InvalidArg, std::string(id)}}));
  }

  const MatchResult& match_;
  std::size_t level_;
};

// A plain function pointer is enough because the lambdas in the tables capture nothing, and it
// lets the tables be constexpr.
template <class Value>
struct Converter {
  std::string_view name;
  Value (*convert)(FieldReader&);
};

using LiveConverter = Converter<LiveCommands::Value>;
using CommandConverter = Converter<Commands::Value>;

// The `live` group's variants, by command name, in declaration order.
constexpr LiveConverter live_converters[] = {
    {"start",
     [](FieldReader& f) -> LiveCommands::Value {
       // Fields are filled by position, so the reads must follow the record's member order. Brace
       // initialisation evaluates them left to right, which also fixes which missing field is
       // reported first.
       return LiveCommands::Start{f.text("id"), f.optional_u64("period")};
     }},
    {"stop",
     [](FieldReader& f) -> LiveCommands::Value {
       // With neither an id nor `all` set this still succeeds, giving no id and `false`. Whoever
       // handles the record has to deal with that combination.
       return LiveCommands::Stop{f.optional_text("id"), f.flag("all")};
     }},
    {"list", [](FieldReader&) -> LiveCommands::Value { return LiveCommands::List{}; }},
    {"commune",
     [](FieldReader& f) -> LiveCommands::Value { return LiveCommands::Commune{f.optional_text("self_id")}; }},
    {"pulse-wait",
     [](FieldReader& f) -> LiveCommands::Value { return LiveCommands::PulseWait{f.u64("seconds")}; }},
    {"list-psyches", [](FieldReader&) -> LiveCommands::Value { return LiveCommands::ListPsyches{}; }},
    {"context-save",
     [](FieldReader& f) -> LiveCommands::Value {
       return LiveCommands::ContextSave{f.text("self_id"), f.words("summary")};
     }},
    {"psyche-download",
     [](FieldReader& f) -> LiveCommands::Value {
       return LiveCommands::PsycheDownload{f.optional_text("self_id")};
     }},
    {"clear-psyche",
     [](FieldReader& f) -> LiveCommands::Value {
       return LiveCommands::ClearPsyche{f.optional_text("self_id")};
     }},
    {"revive",
     [](FieldReader& f) -> LiveCommands::Value {
       return LiveCommands::Revive{f.text("id"), f.optional_u64("period")};
     }},
    {"boot-spine",
     [](FieldReader& f) -> LiveCommands::Value { return LiveCommands::BootSpine{f.text("id")}; }},
    {"signoff",
     [](FieldReader& f) -> LiveCommands::Value {
       // Has a third field, `message`, which the top-level `signoff` record lacks.
       return LiveCommands::Signoff{f.text("id"), f.optional_text("has_psyche"), f.optional_text("message")};
     }},
    {"amend-signoff",
     [](FieldReader& f) -> LiveCommands::Value {
       return LiveCommands::AmendSignoff{f.text("self_id"), f.words("message")};
     }},
};

// The top-level variants, by command name, in declaration order.
constexpr CommandConverter command_converters[] = {
    {"setup",
     [](FieldReader& f) -> Commands::Value {
       return Commands::Setup{f.text("id"), f.text("mode")};
     }},
    {"poll",
     [](FieldReader& f) -> Commands::Value {
       // The three flags in a row are all bool, so swapping two of them would compile and go
       // unnoticed. For `poll a`, with the table's defaults in place, the result is id "a", mode
       // "listen", three false flags, timeout 500 and two absent options.
       return Commands::Poll{f.text("id"),
                             f.text("mode"),
                             f.flag("setup"),
                             f.flag("live"),
                             f.flag("psyche"),
                             f.u64("timeout"),
                             f.optional_text("session_id"),
                             f.optional_u64("pulse_interval")};
     }},
    {"send",
     [](FieldReader& f) -> Commands::Value {
       // `from` and `reply_to` have the same type, so their order here must be checked against the
       // record by eye.
       return Commands::Send{f.text("target"), f.optional_text("from"), f.optional_text("reply_to"),
                             f.flag("deferred")};
     }},
    {"ring",
     [](FieldReader& f) -> Commands::Value {
       return Commands::Ring{f.text("target"), f.optional_text("from")};
     }},
    {"list", [](FieldReader& f) -> Commands::Value { return Commands::List{f.flag("online")}; }},
    {"whoami", [](FieldReader&) -> Commands::Value { return Commands::Whoami{}; }},
    {"stop",
     [](FieldReader& f) -> Commands::Value {
       return Commands::Stop{f.optional_text("id"), f.flag("all")};
     }},
    {"cleanup-session",
     [](FieldReader& f) -> Commands::Value {
       return Commands::CleanupSession{f.optional_text("session_id")};
     }},
    {"gsd-setup", [](FieldReader&) -> Commands::Value { return Commands::GsdSetup{}; }},
    {"reboot", [](FieldReader& f) -> Commands::Value { return Commands::Reboot{f.optional_text("id")}; }},
    {"signoff",
     [](FieldReader& f) -> Commands::Value {
       return Commands::Signoff{f.text("id"), f.optional_text("has_psyche")};
     }},
    {"stash",
     [](FieldReader& f) -> Commands::Value {
       // Reads the same arguments as `signoff` but yields its own variant, so later code can still
       // tell the two commands apart.
       return Commands::Stash{f.text("id"), f.optional_text("has_psyche")};
     }},
    {"reply",
     [](FieldReader& f) -> Commands::Value {
       return Commands::Reply{f.text("sender"), f.optional_text("my_id")};
     }},
    {"session-resume", [](FieldReader&) -> Commands::Value { return Commands::SessionResume{}; }},
    {"plugin-session-start", [](FieldReader&) -> Commands::Value { return Commands::PluginSessionStart{}; }},
    {"live", [](FieldReader& f) -> Commands::Value { return Commands::Live{f.live_command()}; }},
    {"new-alarm",
     [](FieldReader& f) -> Commands::Value {
       return Commands::NewAlarm{f.text("self_id"), f.text("time_spec"), f.optional_path("message_file"),
                                 f.words("message")};
     }},
    {"hook-subagent-start", [](FieldReader&) -> Commands::Value { return Commands::HookSubagentStart{}; }},
    {"hook-subagent-stop", [](FieldReader&) -> Commands::Value { return Commands::HookSubagentStop{}; }},
    {"list-working",
     [](FieldReader& f) -> Commands::Value { return Commands::ListWorking{f.optional_text("self_id")}; }},
    {"_psyche-wrapper",
     [](FieldReader& f) -> Commands::Value {
       return Commands::PsycheWrapper{f.text("self_id"), f.u64("period"), f.u32("gen"),
                                      f.text("session_name")};
     }},
    {"_spine-wrapper",
     [](FieldReader& f) -> Commands::Value {
       return Commands::SpineWrapper{f.text("spine_id"), f.text("touch_id")};
     }},
    {"_touch-wrapper",
     [](FieldReader& f) -> Commands::Value {
       return Commands::TouchWrapper{f.text("spine_id"), f.text("touch_id")};
     }},
    {"hook-check", [](FieldReader&) -> Commands::Value { return Commands::HookCheck{}; }},
    {"hook-idle", [](FieldReader&) -> Commands::Value { return Commands::HookIdle{}; }},
    {"hook-prompt", [](FieldReader&) -> Commands::Value { return Commands::HookPrompt{}; }},
    {"doctor", [](FieldReader& f) -> Commands::Value { return Commands::Doctor{f.flag("fix")}; }},
    {"_echo-commune",
     [](FieldReader& f) -> Commands::Value {
       return Commands::EchoCommune{f.text("session_uuid"), f.text("self_id"), f.text("psyche_id")};
     }},
};

// Callers name `Value` explicitly, since it cannot be deduced from a plain array passed where a
// span is expected.
template <class Value>
const Converter<Value>* find_converter(std::span<const Converter<Value>> converters, std::string_view name) {
  for (const Converter<Value>& converter : converters) {
    if (converter.name == name) return &converter;
  }
  return nullptr;
}

LiveCommands FieldReader::live_command() {
  // For `live` at level 1 this is 2, so the match needs at least three levels.
  const std::size_t sublevel = level_ + 1;
  if (sublevel >= match_.levels.size()) {
    fail(raw_error(ErrorKind::MissingSubcommand, "a subcommand is required but one was not provided"));
    // The empty result holds a default `Start`, the first alternative of the variant. It only
    // completes the `Live` record, which is discarded because `error` is set.
    return {};
  }
  const std::string_view name = match_.levels[sublevel].def->name;
  const LiveConverter* converter = find_converter<LiveCommands::Value>(live_converters, name);
  if (converter == nullptr) {
    fail(raw_error(ErrorKind::InvalidSubcommand,
                   "the subcommand '" + std::string(name) + "' wasn't recognized",
                   {{ContextKind::InvalidSubcommand, std::string(name)}}));
    return {};
  }
  // The subcommand's arguments sit one level deeper, so they need a reader bound to that level,
  // with an error slot of its own.
  FieldReader reader(match_, sublevel);
  LiveCommands command{converter->convert(reader)};
  // Passes the inner error up, because `convert_match` looks only at the outer reader.
  if (reader.error) fail(std::move(*reader.error));
  return command;
}

}  // namespace

std::variant<Cli, ParseError> convert_match(const MatchResult& match) {
  // Only the root was matched. That is a successful result with no command, not an error.
  if (match.levels.size() < 2) return Cli{};
  const CommandConverter* converter =
      find_converter<Commands::Value>(command_converters, match.levels[1].def->name);
  // A command without a converter also gives an empty record, whereas an unknown subcommand of
  // `live` is an error.
  if (converter == nullptr) return Cli{};
  FieldReader reader(match, 1);
  Commands command{converter->convert(reader)};
  // Must come after the converter has run, since that is when the error gets set; the
  // placeholder-filled command is then dropped.
  if (reader.error) return std::move(*reader.error);
  return Cli{std::move(command)};
}

// Replaces only the message, so the kind and context of the error pass through unchanged.
ParseError complete_conversion_error(ParseError error, const CommandTree& tree,
                                     std::string_view program_name) {
  // The path holds just the root, so the usage line is the root's even when the failure came from
  // a subcommand such as `live start`.
  const CommandDef* root_path[] = {&tree.root};
  const auto* raw = std::get_if<RawMessage>(&error.message);
  // Copies the text out before `error.message` is overwritten, because `raw` points into that same
  // message. If the message is not raw, the name of the error kind is used instead.
  const std::string message = raw != nullptr ? raw->text : std::string(kind_name(error.kind));
  error.message = FormattedMessage{error_display_text(message, usage_line(program_name, root_path))};
  return error;
}

}  // namespace tovra::cli
