// The parse cases of the tovra command line. Each case hands a fixed argument vector
// to parse_argv and checks the command it yields; the first failed check ends it.
// A case opens with TC(<name>): the name stands at column 4 of that line, and TC records the
// line for the registry at the end of this file, so the position that reports show is the name's own.
// Unit tests pin each case's line and column, so this file is kept out of automatic formatting.
// clang-format off
#include "tests/cli_parse_registry.h"
#include "tests/suite_case.h"
#include "tests/suite_checks.h"

namespace suite::cases {
TC(parse_setup) {
  const ParseResult parsed = parse_argv({"tovra", "setup", "testid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, mode] = expect_variant<Commands::Setup>(command, "expected Setup, got ");
  expect_eq(id, "testid");
  expect_eq(mode, "listen");
}

// The second positional word is the mode. Any text is accepted, and this case does
// not depend on the default: were the default wrong, only parse_setup would fail,
// with that default on its "left" line.
TC(parse_setup_with_mode) {
  const ParseResult parsed = parse_argv({"tovra", "setup", "testid", "wait"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, mode] = expect_variant<Commands::Setup>(command, "expected Setup, got ");
  expect_eq(id, "testid");
  expect_eq(mode, "wait");
}

// `poll` with its identifier alone pins both defaults, `mode` "listen" and `timeout`
// 500, and the three flags off. No case looks at `pulse_interval`; the binding names
// every field because the variant is taken apart whole.
TC(parse_poll_minimal) {
  const ParseResult parsed = parse_argv({"tovra", "poll", "myid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, mode, setup, live, psyche, timeout, session_id, pulse_interval] =
      expect_variant<Commands::Poll>(command, "expected Poll, got ");
  expect_eq(id, "myid");
  expect_eq(mode, "listen");
  ASSERT(!setup);
  ASSERT(!live);
  ASSERT(!psyche);
  expect_eq(timeout, 500);
}

// All three flags set, and the mode "listen" given explicitly as the second
// positional word; `timeout` still holds its default.
TC(parse_poll_all_flags) {
  const ParseResult parsed =
      parse_argv({"tovra", "poll", "myid", "listen", "--setup", "--live", "--psyche"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, mode, setup, live, psyche, timeout, session_id, pulse_interval] =
      expect_variant<Commands::Poll>(command, "expected Poll, got ");
  expect_eq(id, "myid");
  expect_eq(mode, "listen");
  ASSERT(setup);
  ASSERT(live);
  ASSERT(psyche);
  expect_eq(timeout, 500);
}

// `--session-id` takes the next word; only `id` and `session_id` are looked at.
TC(parse_poll_session_id) {
  const ParseResult parsed =
      parse_argv({"tovra", "poll", "myid", "--session-id", "abc-123-uuid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, mode, setup, live, psyche, timeout, session_id, pulse_interval] =
      expect_variant<Commands::Poll>(command, "expected Poll, got ");
  expect_eq(id, "myid");
  expect_eq(session_id, some("abc-123-uuid"));
}

// A flag is false when its option was not given.
TC(parse_doctor) {
  const ParseResult parsed = parse_argv({"tovra", "doctor"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [fix] = expect_variant<Commands::Doctor>(command, "expected Doctor, got ");
  ASSERT(!fix);
}

// `--fix` sets the flag. Flag checks assert on the field by its name, so a failure
// reads "assertion failed: fix" or, for a flag that must be off,
// "assertion failed: !fix".
TC(parse_doctor_fix) {
  const ParseResult parsed = parse_argv({"tovra", "doctor", "--fix"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [fix] = expect_variant<Commands::Doctor>(command, "expected Doctor, got ");
  ASSERT(fix);
}

// `send` takes the target and the sender as positional words. Every `send` case,
// the `deliver` alias included, compares all four fields, so a value that lands in
// the wrong field fails one of them.
TC(parse_send) {
  const ParseResult parsed = parse_argv({"tovra", "send", "target", "from"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [target, from, reply_to, deferred] =
      expect_variant<Commands::Send>(command, "expected Send, got ");
  expect_eq(target, "target");
  expect_eq(from, some("from"));
  expect_eq(reply_to, std::nullopt);
  ASSERT(!deferred);
}

// The sender is optional: without it `from` is absent, not an empty text, and
// nothing else moves.
TC(parse_send_without_from) {
  const ParseResult parsed = parse_argv({"tovra", "send", "target"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [target, from, reply_to, deferred] =
      expect_variant<Commands::Send>(command, "expected Send, got ");
  expect_eq(target, "target");
  expect_eq(from, std::nullopt);
  expect_eq(reply_to, std::nullopt);
  ASSERT(!deferred);
}

// The word after `--reply-to` is its value: it lands in `reply_to`, and `from`
// stays absent although a word follows the target.
TC(parse_send_with_reply_to) {
  const ParseResult parsed = parse_argv({"tovra", "send", "target", "--reply-to", "myid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [target, from, reply_to, deferred] =
      expect_variant<Commands::Send>(command, "expected Send with --reply-to, got ");
  expect_eq(target, "target");
  expect_eq(from, std::nullopt);
  expect_eq(reply_to, some("myid"));
  ASSERT(!deferred);
}

// `--deferred` after the two positional words sets the flag without disturbing
// `from`.
TC(parse_send_deferred) {
  const ParseResult parsed =
      parse_argv({"tovra", "send", "target", "from", "--deferred"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [target, from, reply_to, deferred] =
      expect_variant<Commands::Send>(command, "expected Send with --deferred, got ");
  expect_eq(target, "target");
  expect_eq(from, some("from"));
  expect_eq(reply_to, std::nullopt);
  ASSERT(deferred);
}

// The hidden alias `deliver` yields `Send` itself, with the fields of `send`.
TC(parse_deliver_alias) {
  const ParseResult parsed = parse_argv({"tovra", "deliver", "target", "from"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [target, from, reply_to, deferred] =
      expect_variant<Commands::Send>(command, "expected Send (via deliver alias), got ");
  expect_eq(target, "target");
  expect_eq(from, some("from"));
  expect_eq(reply_to, std::nullopt);
  ASSERT(!deferred);
}

// `ring` takes the target and the sender as positional words, in that order. Its
// variant has these two fields only, and every `ring` case compares both; the
// hidden alias `ask` is checked the same way below.
TC(parse_ring) {
  const ParseResult parsed = parse_argv({"tovra", "ring", "target", "from"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [target, from] = expect_variant<Commands::Ring>(command, "expected Ring, got ");
  expect_eq(target, "target");
  expect_eq(from, some("from"));
}

// The sender of `ring` is optional too: without it `from` is absent. A missing
// optional argument never becomes an empty text, which would be a value the
// command line never gave.
TC(parse_ring_without_from) {
  const ParseResult parsed = parse_argv({"tovra", "ring", "target"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [target, from] = expect_variant<Commands::Ring>(command, "expected Ring, got ");
  expect_eq(target, "target");
  expect_eq(from, std::nullopt);
}

// The hidden alias `ask` yields `Ring` itself, with the same field placement as
// `ring`; an alias that produced any other variant fails with this case's own
// label.
TC(parse_ask_alias) {
  const ParseResult parsed = parse_argv({"tovra", "ask", "target", "from"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [target, from] =
      expect_variant<Commands::Ring>(command, "expected Ring (via ask alias), got ");
  expect_eq(target, "target");
  expect_eq(from, some("from"));
}

// The hidden `reply` is deprecated (its help recommends `send --reply-to`) but
// still parses, and yields its own variant `Reply`, not `Send`: the sender first,
// then the caller's own identifier.
TC(parse_reply_deprecated) {
  const ParseResult parsed = parse_argv({"tovra", "reply", "sender", "myid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [sender, my_id] =
      expect_variant<Commands::Reply>(command, "expected Reply (deprecated), got ");
  expect_eq(sender, "sender");
  expect_eq(my_id, some("myid"));
}

// A pattern case: one assertion takes the command and requires `List` with `online`
// off, so `List` with `online` on fails too. A command line that chose no command
// fails at the extraction inside the assertion instead.
TC(parse_list) {
  const ParseResult parsed = parse_argv({"tovra", "list"});
  const Cli& cli = value(parsed);
  ASSERT(matches<Commands::List>(value(cli.command), [](auto& list) { return !list.online; }));
}

TC(parse_stop_id) {
  const ParseResult parsed = parse_argv({"tovra", "stop", "myid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, all] = expect_variant<Commands::Stop>(command, "expected Stop, got ");
  expect_eq(id, some("myid"));
  ASSERT(!all);
}

// `--all` alone is a complete `stop` command line. The identifier is optional, so
// it is absent here rather than a parse error, and the flag is the one that was
// given.
TC(parse_stop_all) {
  const ParseResult parsed = parse_argv({"tovra", "stop", "--all"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, all] = expect_variant<Commands::Stop>(command, "expected Stop, got ");
  expect_eq(id, std::nullopt);
  ASSERT(all);
}

// `cleanup-session` takes an optional session identifier as its one positional
// word; its variant has that one field. Without the word the field is absent,
// with it (next case) it holds the word exactly.
TC(parse_cleanup_session) {
  const ParseResult parsed = parse_argv({"tovra", "cleanup-session"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [session_id] =
      expect_variant<Commands::CleanupSession>(command, "expected CleanupSession, got ");
  expect_eq(session_id, std::nullopt);
}

// The session identifier given as the positional word lands in `session_id` as it
// was written.
TC(parse_cleanup_session_with_id) {
  const ParseResult parsed = parse_argv({"tovra", "cleanup-session", "sess123"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [session_id] =
      expect_variant<Commands::CleanupSession>(command, "expected CleanupSession, got ");
  expect_eq(session_id, some("sess123"));
}

// A pattern case: `gsd-setup` has no fields, so the assertion requires the variant
// alone.
TC(parse_gsd_setup) {
  const ParseResult parsed = parse_argv({"tovra", "gsd-setup"});
  const Cli& cli = value(parsed);
  ASSERT(matches<Commands::GsdSetup>(value(cli.command)));
}

TC(parse_reboot) {
  const ParseResult parsed = parse_argv({"tovra", "reboot", "myid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id] = expect_variant<Commands::Reboot>(command, "expected Reboot, got ");
  expect_eq(id, some("myid"));
}

// The identifier of `reboot` is optional as well: `tovra reboot` alone is a
// complete command line and leaves `id` absent, the same shape as `stop` and
// `cleanup-session` without their words.
TC(parse_reboot_without_id) {
  const ParseResult parsed = parse_argv({"tovra", "reboot"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id] = expect_variant<Commands::Reboot>(command, "expected Reboot, got ");
  expect_eq(id, std::nullopt);
}

// The hidden `stash` is deprecated (its help recommends `signoff`) but still parses,
// and yields its own variant `Stash`, not `Signoff`. Its second positional word is
// optional.
TC(parse_stash) {
  const ParseResult parsed = parse_argv({"tovra", "stash", "myid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, has_psyche] = expect_variant<Commands::Stash>(command, "expected Stash, got ");
  expect_eq(id, "myid");
  expect_eq(has_psyche, std::nullopt);
}

// The word "has_psyche" is the value of the second positional argument, not an
// option: `has_psyche` is an optional text, and here it holds exactly that
// word.
TC(parse_stash_with_psyche) {
  const ParseResult parsed = parse_argv({"tovra", "stash", "myid", "has_psyche"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, has_psyche] = expect_variant<Commands::Stash>(command, "expected Stash, got ");
  expect_eq(id, "myid");
  expect_eq(has_psyche, some("has_psyche"));
}

// A pattern case: `session-resume` has no fields, so the assertion requires the
// variant alone. A command line that chose no command fails at the extraction
// inside the assertion instead.
TC(parse_session_resume) {
  const ParseResult parsed = parse_argv({"tovra", "session-resume"});
  const Cli& cli = value(parsed);
  ASSERT(matches<Commands::SessionResume>(value(cli.command)));
}

// The `live` group: each case requires `Live` holding the expected subcommand, and
// otherwise fails with the rendering of the whole command.
TC(parse_live_start) {
  const ParseResult parsed = parse_argv({"tovra", "live", "start", "waffle"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, period] =
      expect_variant<LiveCommands::Start>(command, "expected Live Start, got ");
  expect_eq(id, "waffle");
  expect_eq(period, std::nullopt);
}

// `--period` after the positional identifier fills `period` without disturbing
// `id`; its value arrives as a number.
TC(parse_live_start_period) {
  const ParseResult parsed =
      parse_argv({"tovra", "live", "start", "waffle", "--period", "600"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, period] =
      expect_variant<LiveCommands::Start>(command, "expected Live Start, got ");
  expect_eq(id, "waffle");
  expect_eq(period, some(600));
}

// The identifier of `live stop` is optional; given here, with `--all` off.
TC(parse_live_stop) {
  const ParseResult parsed = parse_argv({"tovra", "live", "stop", "myid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, all] = expect_variant<LiveCommands::Stop>(command, "expected Live Stop, got ");
  expect_eq(id, some("myid"));
  ASSERT(!all);
}

// `--all` alone is a complete `live stop` command line: `id` is absent and the
// flag is on. The `live` group's `stop` yields its own variant, not the
// top-level `Stop`.
TC(parse_live_stop_all) {
  const ParseResult parsed = parse_argv({"tovra", "live", "stop", "--all"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, all] = expect_variant<LiveCommands::Stop>(command, "expected Live Stop, got ");
  expect_eq(id, std::nullopt);
  ASSERT(all);
}

// `live list` has no fields, so the variant check is the whole case; the
// top-level `list` would yield `Commands::List` instead, which fails here with
// its rendering.
TC(parse_live_list) {
  const ParseResult parsed = parse_argv({"tovra", "live", "list"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  expect_variant<LiveCommands::List>(command, "expected Live List, got ");
}

// `live commune` with its identifier, which is optional and lands in
// `self_id`.
TC(parse_live_commune) {
  const ParseResult parsed = parse_argv({"tovra", "live", "commune", "selfid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [self_id] =
      expect_variant<LiveCommands::Commune>(command, "expected Live Commune, got ");
  expect_eq(self_id, some("selfid"));
}

// Without the identifier `self_id` is absent; `live commune` alone is a
// complete command line.
TC(parse_live_commune_no_id) {
  const ParseResult parsed = parse_argv({"tovra", "live", "commune"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [self_id] =
      expect_variant<LiveCommands::Commune>(command, "expected Live Commune, got ");
  expect_eq(self_id, std::nullopt);
}

// Every word after the identifier goes into `message`, in order, as a text of
// its own: one text holding the three words would fail the comparison.
TC(parse_live_amend_signoff) {
  const ParseResult parsed =
      parse_argv({"tovra", "live", "amend-signoff", "ember", "extra", "work", "done"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [self_id, message] =
      expect_variant<LiveCommands::AmendSignoff>(command, "expected Live AmendSignoff, got ");
  expect_eq(self_id, "ember");
  expect_eq(message, {"extra", "work", "done"});
}

// The word "120" arrives as the number 120; a failure renders it without quotes.
TC(parse_live_pulse_wait) {
  const ParseResult parsed = parse_argv({"tovra", "live", "pulse-wait", "120"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [seconds] =
      expect_variant<LiveCommands::PulseWait>(command, "expected Live PulseWait, got ");
  expect_eq(seconds, 120);
}

// `live list-psyches` has no fields, so the variant check is the whole
// case.
TC(parse_live_list_psyches) {
  const ParseResult parsed = parse_argv({"tovra", "live", "list-psyches"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  expect_variant<LiveCommands::ListPsyches>(command, "expected Live ListPsyches, got ");
}

// The words after the identifier form the summary, in command-line order, as
// texts of their own.
TC(parse_live_context_save) {
  const ParseResult parsed =
      parse_argv({"tovra", "live", "context-save", "selfid", "summary", "text"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [self_id, summary] =
      expect_variant<LiveCommands::ContextSave>(command, "expected Live ContextSave, got ");
  expect_eq(self_id, "selfid");
  expect_eq(summary, {"summary", "text"});
}

// `live psyche-download` with its optional identifier given.
TC(parse_live_psyche_download) {
  const ParseResult parsed = parse_argv({"tovra", "live", "psyche-download", "selfid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [self_id] =
      expect_variant<LiveCommands::PsycheDownload>(command, "expected Live PsycheDownload, got ");
  expect_eq(self_id, some("selfid"));
}

// `live clear-psyche` with its optional identifier given: a variant of its own,
// with the same one field as `psyche-download`.
TC(parse_live_clear_psyche) {
  const ParseResult parsed = parse_argv({"tovra", "live", "clear-psyche", "selfid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [self_id] =
      expect_variant<LiveCommands::ClearPsyche>(command, "expected Live ClearPsyche, got ");
  expect_eq(self_id, some("selfid"));
}

// `live revive` with its identifier alone: without `--period` the period is
// absent, not 0.
TC(parse_live_revive) {
  const ParseResult parsed = parse_argv({"tovra", "live", "revive", "myid"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, period] =
      expect_variant<LiveCommands::Revive>(command, "expected Live Revive, got ");
  expect_eq(id, "myid");
  expect_eq(period, std::nullopt);
}

// `--period` fills `period` for `revive` as it does for `start`, after the
// positional identifier.
TC(parse_live_revive_period) {
  const ParseResult parsed =
      parse_argv({"tovra", "live", "revive", "myid", "--period", "300"});
  const Cli& cli = value(parsed);
  const Commands& command = value(cli.command);
  const auto& [id, period] =
      expect_variant<LiveCommands::Revive>(command, "expected Live Revive, got ");
  expect_eq(id, "myid");
  expect_eq(period, some(300));
}

// An unknown top-level command is refused. Any parse error passes, whatever its
// kind; only a successful parse fails this case, also one that chose no
// command.
TC(reject_unknown_subcommand) {
  const ParseResult parsed = parse_argv({"tovra", "foobar"});
  require(std::holds_alternative<ParseError>(parsed),
          "unknown subcommand 'foobar' should fail to parse");
}

}  // namespace suite::cases

namespace suite {

std::span<const testrun::TestDescriptor> cli_parse_registry() {
  using namespace cases;
  static const testrun::TestDescriptor registry[] = {
      descriptor_of(parse_ask_alias_site),
      descriptor_of(parse_cleanup_session_site),
      descriptor_of(parse_cleanup_session_with_id_site),
      descriptor_of(parse_deliver_alias_site),
      descriptor_of(parse_doctor_site),
      descriptor_of(parse_doctor_fix_site),
      descriptor_of(parse_gsd_setup_site),
      descriptor_of(parse_list_site),
      descriptor_of(parse_live_amend_signoff_site),
      descriptor_of(parse_live_clear_psyche_site),
      descriptor_of(parse_live_commune_site),
      descriptor_of(parse_live_commune_no_id_site),
      descriptor_of(parse_live_context_save_site),
      descriptor_of(parse_live_list_site),
      descriptor_of(parse_live_list_psyches_site),
      descriptor_of(parse_live_psyche_download_site),
      descriptor_of(parse_live_pulse_wait_site),
      descriptor_of(parse_live_revive_site),
      descriptor_of(parse_live_revive_period_site),
      descriptor_of(parse_live_start_site),
      descriptor_of(parse_live_start_period_site),
      descriptor_of(parse_live_stop_site),
      descriptor_of(parse_live_stop_all_site),
      descriptor_of(parse_poll_all_flags_site),
      descriptor_of(parse_poll_minimal_site),
      descriptor_of(parse_poll_session_id_site),
      descriptor_of(parse_reboot_site),
      descriptor_of(parse_reboot_without_id_site),
      descriptor_of(parse_reply_deprecated_site),
      descriptor_of(parse_ring_site),
      descriptor_of(parse_ring_without_from_site),
      descriptor_of(parse_send_site),
      descriptor_of(parse_send_deferred_site),
      descriptor_of(parse_send_with_reply_to_site),
      descriptor_of(parse_send_without_from_site),
      descriptor_of(parse_session_resume_site),
      descriptor_of(parse_setup_site),
      descriptor_of(parse_setup_with_mode_site),
      descriptor_of(parse_stash_site),
      descriptor_of(parse_stash_with_psyche_site),
      descriptor_of(parse_stop_all_site),
      descriptor_of(parse_stop_id_site),
      descriptor_of(reject_unknown_subcommand_site),
  };
  return registry;
}
// clang-format on
}  // namespace suite
