// Diagnostic rendering of the command records: one line, variant name then fields.
#include "cli/command_model.h"

namespace tovra::cli {
namespace {

// Indexed by the position of the alternative in Commands::Value, so the names must stand in the
// same order as the alternatives. A new record needs its name at the matching place.
constexpr std::string_view command_variant_names[] = {
    "Setup",
    "Poll",
    "Send",
    "Ring",
    "List",
    "Whoami",
    "Stop",
    "CleanupSession",
    "GsdSetup",
    "Reboot",
    "Signoff",
    "Stash",
    "Reply",
    "SessionResume",
    "PluginSessionStart",
    "Live",
    "NewAlarm",
    "HookSubagentStart",
    "HookSubagentStop",
    "ListWorking",
    "PsycheWrapper",
    "SpineWrapper",
    "TouchWrapper",
    "HookCheck",
    "HookIdle",
    "HookPrompt",
    "Doctor",
    "EchoCommune",
};
// Catches a missing or extra name at compile time, but not two names in the wrong order.
static_assert(std::size(command_variant_names) == std::variant_size_v<Commands::Value>);

// The same rule holds for LiveCommands::Value: index 0 gives "Start", index 4 gives "PulseWait".
constexpr std::string_view live_variant_names[] = {
    "Start",          "Stop",        "List",   "Commune",   "PulseWait", "ListPsyches",  "ContextSave",
    "PsycheDownload", "ClearPsyche", "Revive", "BootSpine", "Signoff",   "AmendSignoff",
};
static_assert(std::size(live_variant_names) == std::variant_size_v<LiveCommands::Value>);

// Builds "Name { a: 1, b: 2 }", or "Name" alone when no field is added.
class RecordWriter {
 public:
  explicit RecordWriter(std::string_view name) : text_(name) {}

  // Returns the writer so that calls can be chained; the fields appear in call order. T needs a
  // render_value overload, which turns the value into text.
  template <class T>
  RecordWriter& field(std::string_view name, const T& value) {
    // The first field opens the brace and later ones add a comma: fields a = 1 and b = 2 turn
    // "Name" into "Name { a: 1, b: 2", and finish closes it.
    text_ += has_fields_ ? ", " : " { ";
    has_fields_ = true;
    text_ += name;
    text_ += ": ";
    text_ += render_value(value);
    return *this;
  }

  std::string finish() {
    if (has_fields_) text_ += " }";
    // Moves the text out, so finish must be the last call on a writer.
    return std::move(text_);
  }

 private:
  std::string text_;
  bool has_fields_ = false;
};

// Each record's fields, in declaration order. Unit records have none.
template <class Record>
void write_fields(RecordWriter&, const Record&) {}

// Non-template overloads win over the generic write_fields for their own record type. A record
// with fields but no overload here would still compile and render as its bare name.
void write_fields(RecordWriter& w, const LiveCommands::Start& r) {
  w.field("id", r.id).field("period", r.period);
}
void write_fields(RecordWriter& w, const LiveCommands::Stop& r) { w.field("id", r.id).field("all", r.all); }
void write_fields(RecordWriter& w, const LiveCommands::Commune& r) { w.field("self_id", r.self_id); }
void write_fields(RecordWriter& w, const LiveCommands::PulseWait& r) { w.field("seconds", r.seconds); }
void write_fields(RecordWriter& w, const LiveCommands::ContextSave& r) {
  w.field("self_id", r.self_id).field("summary", r.summary);
}
void write_fields(RecordWriter& w, const LiveCommands::PsycheDownload& r) { w.field("self_id", r.self_id); }
void write_fields(RecordWriter& w, const LiveCommands::ClearPsyche& r) { w.field("self_id", r.self_id); }
void write_fields(RecordWriter& w, const LiveCommands::Revive& r) {
  w.field("id", r.id).field("period", r.period);
}
void write_fields(RecordWriter& w, const LiveCommands::BootSpine& r) { w.field("id", r.id); }
// This signoff also shows its message; Commands::Signoff below is a separate type that shows only
// id and has_psyche.
void write_fields(RecordWriter& w, const LiveCommands::Signoff& r) {
  w.field("id", r.id).field("has_psyche", r.has_psyche).field("message", r.message);
}
void write_fields(RecordWriter& w, const LiveCommands::AmendSignoff& r) {
  w.field("self_id", r.self_id).field("message", r.message);
}

void write_fields(RecordWriter& w, const Commands::Setup& r) { w.field("id", r.id).field("mode", r.mode); }
void write_fields(RecordWriter& w, const Commands::Poll& r) {
  // The labels are plain strings, so adding a member to the record does not change the output
  // until this chain is extended too.
  w.field("id", r.id)
      .field("mode", r.mode)
      .field("setup", r.setup)
      .field("live", r.live)
      .field("psyche", r.psyche)
      .field("timeout", r.timeout)
      .field("session_id", r.session_id)
      .field("pulse_interval", r.pulse_interval);
}
void write_fields(RecordWriter& w, const Commands::Send& r) {
  w.field("target", r.target)
      .field("from", r.from)
      .field("reply_to", r.reply_to)
      .field("deferred", r.deferred);
}
void write_fields(RecordWriter& w, const Commands::Ring& r) {
  w.field("target", r.target).field("from", r.from);
}
void write_fields(RecordWriter& w, const Commands::List& r) { w.field("online", r.online); }
void write_fields(RecordWriter& w, const Commands::Stop& r) { w.field("id", r.id).field("all", r.all); }
void write_fields(RecordWriter& w, const Commands::CleanupSession& r) { w.field("session_id", r.session_id); }
void write_fields(RecordWriter& w, const Commands::Reboot& r) { w.field("id", r.id); }
void write_fields(RecordWriter& w, const Commands::Signoff& r) {
  w.field("id", r.id).field("has_psyche", r.has_psyche);
}
void write_fields(RecordWriter& w, const Commands::Stash& r) {
  w.field("id", r.id).field("has_psyche", r.has_psyche);
}
void write_fields(RecordWriter& w, const Commands::Reply& r) {
  w.field("sender", r.sender).field("my_id", r.my_id);
}
// For a LiveCommands value, render_value gives a full nested record, such as "Live { command: Stop
// { id: ..., all: ... } }".
void write_fields(RecordWriter& w, const Commands::Live& r) { w.field("command", r.command); }
void write_fields(RecordWriter& w, const Commands::NewAlarm& r) {
  w.field("self_id", r.self_id)
      .field("time_spec", r.time_spec)
      .field("message_file", r.message_file)
      .field("message", r.message);
}
void write_fields(RecordWriter& w, const Commands::ListWorking& r) { w.field("self_id", r.self_id); }
void write_fields(RecordWriter& w, const Commands::PsycheWrapper& r) {
  w.field("self_id", r.self_id)
      .field("period", r.period)
      .field("gen", r.gen)
      .field("session_name", r.session_name);
}
// SpineWrapper and TouchWrapper show the same two fields, so only the variant name tells their
// output apart.
void write_fields(RecordWriter& w, const Commands::SpineWrapper& r) {
  w.field("spine_id", r.spine_id).field("touch_id", r.touch_id);
}
void write_fields(RecordWriter& w, const Commands::TouchWrapper& r) {
  w.field("spine_id", r.spine_id).field("touch_id", r.touch_id);
}
void write_fields(RecordWriter& w, const Commands::Doctor& r) { w.field("fix", r.fix); }
void write_fields(RecordWriter& w, const Commands::EchoCommune& r) {
  w.field("session_uuid", r.session_uuid).field("self_id", r.self_id).field("psyche_id", r.psyche_id);
}

// Works for both command types, since each keeps its variant in value. std::visit picks the
// write_fields overload for the record held; a record without fields leaves just the name.
template <class Choice>
std::string render_choice(const Choice& choice, std::string_view name) {
  RecordWriter writer(name);
  std::visit([&](const auto& record) { write_fields(writer, record); }, choice.value);
  return writer.finish();
}

}  // namespace

// The view points at a string literal, so it stays valid after the command is gone. The variant
// must hold a value, as the index of a valueless one lies outside the table.
std::string_view variant_name(const Commands& command) {
  return command_variant_names[command.value.index()];
}
std::string_view variant_name(const LiveCommands& command) {
  return live_variant_names[command.value.index()];
}

std::string render(const Commands& command) { return render_choice(command, variant_name(command)); }
std::string render(const LiveCommands& command) { return render_choice(command, variant_name(command)); }

// These overloads let a whole command be passed to RecordWriter::field like any other value.
std::string render_value(const Commands& command) { return render(command); }
std::string render_value(const LiveCommands& command) { return render(command); }

}  // namespace tovra::cli
