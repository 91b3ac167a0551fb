// The tovra grammar end to end through parse_command_line: which record or which
// error kind each command line yields.
#include <string>
#include <thread>
#include <vector>

#include "cli/parse.h"
#include "testrun/check/check.h"
#include "testrun/run/entry.h"
#include "tests/unit/support/tovra_words.h"

namespace {

using testrun::check_eq;
using testsupport::joined;
using testsupport::outcome_of;
using testsupport::parse_tovra;

// Runs whole command lines through parse_tovra and compares the outcome, as text, with a literal.
// A successful parse is written out as its record with the field values, a failed one as "error"
// and its kind, so rows pin defaults and error kinds but not message wording. check_cases does
// this for the tables; one test also looks into the parsed record directly, and the last one
// repeats parses on several threads against results computed beforehand on one.
struct ParseCase {
  std::vector<std::string> words;  // after the program name
  std::string outcome;             // the rendering, or "error <Kind>"
};

// Compares each case as "tovra <words> -> <outcome>" so that a failure names its row.
void check_cases(const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    // Both sides start with the same joined words, so only the outcomes can make them differ.
    check_eq(joined(c.words) + " -> " + outcome_of(parse_tovra(c.words)),
             joined(c.words) + " -> " + c.outcome);
  }
}

// ---- successful parses ----

void top_level_commands_fill_their_fields() {
  // Rows that leave out options pin the defaults: mode "listen", timeout 500, flags false and
  // optional values None. The row with --timeout 0 shows that a given zero is kept and not taken
  // for an absent value. An id and --all may be given to stop together.
  check_cases({
      {{"setup", "testid"}, R"(Setup { id: "testid", mode: "listen" })"},
      {{"setup", "testid", "wait"}, R"(Setup { id: "testid", mode: "wait" })"},
      {{"poll", "myid"},
       R"(Poll { id: "myid", mode: "listen", setup: false, live: false, psyche: false, timeout: 500, session_id: None, pulse_interval: None })"},
      {{"poll", "myid", "listen", "--setup", "--live", "--psyche"},
       R"(Poll { id: "myid", mode: "listen", setup: true, live: true, psyche: true, timeout: 500, session_id: None, pulse_interval: None })"},
      {{"poll", "myid", "--timeout", "0", "--session-id", "abc-123-uuid", "--pulse-interval", "30"},
       R"(Poll { id: "myid", mode: "listen", setup: false, live: false, psyche: false, timeout: 0, session_id: Some("abc-123-uuid"), pulse_interval: Some(30) })"},
      {{"send", "target"}, R"(Send { target: "target", from: None, reply_to: None, deferred: false })"},
      {{"send", "target", "--reply-to", "myid"},
       R"(Send { target: "target", from: None, reply_to: Some("myid"), deferred: false })"},
      {{"ring", "target", "from"}, R"(Ring { target: "target", from: Some("from") })"},
      {{"list"}, "List { online: false }"},
      {{"list", "--online"}, "List { online: true }"},
      {{"whoami"}, "Whoami"},
      {{"stop"}, "Stop { id: None, all: false }"},
      {{"stop", "--all"}, "Stop { id: None, all: true }"},
      {{"stop", "myid", "--all"}, R"(Stop { id: Some("myid"), all: true })"},
      {{"cleanup-session"}, "CleanupSession { session_id: None }"},
      {{"cleanup-session", "sid"}, R"(CleanupSession { session_id: Some("sid") })"},
      {{"gsd-setup"}, "GsdSetup"},
      {{"reboot"}, "Reboot { id: None }"},
      {{"reboot", "agent"}, R"(Reboot { id: Some("agent") })"},
      {{"session-resume"}, "SessionResume"},
      {{"plugin-session-start"}, "PluginSessionStart"},
      {{"new-alarm", "s", "t"},
       R"(NewAlarm { self_id: "s", time_spec: "t", message_file: None, message: [] })"},
      {{"list-working"}, "ListWorking { self_id: None }"},
      {{"list-working", "me"}, R"(ListWorking { self_id: Some("me") })"},
      {{"doctor"}, "Doctor { fix: false }"},
      {{"doctor", "--fix"}, "Doctor { fix: true }"},
  });
}

// Hidden commands are chosen like visible ones.
void hidden_commands_parse_normally() {
  // Positionals fill fields in order, so in the _psyche-wrapper row 5 becomes period and 7 becomes
  // gen. In the stash row has_psyche is an ordinary optional text that merely repeats its field's
  // name, not a flag.
  check_cases({
      {{"signoff", "myid"}, R"(Signoff { id: "myid", has_psyche: None })"},
      {{"stash", "myid", "has_psyche"}, R"(Stash { id: "myid", has_psyche: Some("has_psyche") })"},
      {{"reply", "sender", "me"}, R"(Reply { sender: "sender", my_id: Some("me") })"},
      {{"hook-subagent-start"}, "HookSubagentStart"},
      {{"hook-subagent-stop"}, "HookSubagentStop"},
      {{"hook-check"}, "HookCheck"},
      {{"hook-idle"}, "HookIdle"},
      {{"hook-prompt"}, "HookPrompt"},
      {{"_psyche-wrapper", "s", "5", "7", "name"},
       R"(PsycheWrapper { self_id: "s", period: 5, gen: 7, session_name: "name" })"},
      {{"_spine-wrapper", "spine", "touch"}, R"(SpineWrapper { spine_id: "spine", touch_id: "touch" })"},
      {{"_touch-wrapper", "spine", "touch"}, R"(TouchWrapper { spine_id: "spine", touch_id: "touch" })"},
      {{"_echo-commune", "uuid", "self", "psyche"},
       R"(EchoCommune { session_uuid: "uuid", self_id: "self", psyche_id: "psyche" })"},
  });
}

// Aliases select their command and are recorded as it.
void aliases_yield_their_command() {
  // The rendering starts with the record's name, so deliver must come out as Send and ask as Ring,
  // with the same defaults as the main names give.
  check_cases({
      {{"deliver", "target", "from"},
       R"(Send { target: "target", from: Some("from"), reply_to: None, deferred: false })"},
      {{"ask", "target"}, R"(Ring { target: "target", from: None })"},
      {{"ask", "target", "from"}, R"(Ring { target: "target", from: Some("from") })"},
  });
}

// The chosen subcommand is a record nested in the command field of Live. Options may stand before
// or after the positional: both orders of waffle and --period 600 give the same record. A trailing
// list may be empty, so context-save with only selfid succeeds with summary: [].
void live_subcommands_fill_their_fields() {
  check_cases({
      {{"live", "start", "waffle"}, R"(Live { command: Start { id: "waffle", period: None } })"},
      {{"live", "start", "waffle", "--period", "600"},
       R"(Live { command: Start { id: "waffle", period: Some(600) } })"},
      {{"live", "start", "--period", "600", "waffle"},
       R"(Live { command: Start { id: "waffle", period: Some(600) } })"},
      {{"live", "stop", "myid"}, R"(Live { command: Stop { id: Some("myid"), all: false } })"},
      {{"live", "stop", "--all"}, "Live { command: Stop { id: None, all: true } }"},
      {{"live", "list"}, "Live { command: List }"},
      {{"live", "commune"}, "Live { command: Commune { self_id: None } }"},
      {{"live", "commune", "selfid"}, R"(Live { command: Commune { self_id: Some("selfid") } })"},
      {{"live", "pulse-wait", "120"}, "Live { command: PulseWait { seconds: 120 } }"},
      {{"live", "list-psyches"}, "Live { command: ListPsyches }"},
      {{"live", "context-save", "selfid", "summary", "text"},
       R"(Live { command: ContextSave { self_id: "selfid", summary: ["summary", "text"] } })"},
      {{"live", "context-save", "selfid"},
       R"(Live { command: ContextSave { self_id: "selfid", summary: [] } })"},
      {{"live", "psyche-download"}, "Live { command: PsycheDownload { self_id: None } }"},
      {{"live", "clear-psyche", "me"}, R"(Live { command: ClearPsyche { self_id: Some("me") } })"},
      {{"live", "revive", "id", "--period", "5"},
       R"(Live { command: Revive { id: "id", period: Some(5) } })"},
      {{"live", "boot-spine", "id"}, R"(Live { command: BootSpine { id: "id" } })"},
      {{"live", "signoff", "myid"},
       R"(Live { command: Signoff { id: "myid", has_psyche: None, message: None } })"},
      {{"live", "signoff", "myid", "hp"},
       R"(Live { command: Signoff { id: "myid", has_psyche: Some("hp"), message: None } })"},
      {{"live", "amend-signoff", "ember", "extra", "work", "done"},
       R"(Live { command: AmendSignoff { self_id: "ember", message: ["extra", "work", "done"] } })"},
      // The same words mean another command at the top level.
      {{"stop", "myid"}, R"(Stop { id: Some("myid"), all: false })"},
  });
}

// Every way of giving an option its value, and flags anywhere among positionals.
void options_take_values_in_every_form() {
  // Shared by the six spellings of the message option below, which must all produce the identical
  // record.
  const std::string signoff =
      R"(Live { command: Signoff { id: "myid", has_psyche: None, message: Some("bye") } })";
  // In the short form the value may be attached directly or after "=", and that "=" is not part of
  // it: both -mbye and -m=bye yield "bye". The --reply-to row that swallows --deferred therefore
  // leaves deferred false, since the word was used up as a value.
  check_cases({
      {{"live", "signoff", "myid", "-m", "bye"}, signoff},
      {{"live", "signoff", "myid", "--message", "bye"}, signoff},
      {{"live", "signoff", "myid", "--message=bye"}, signoff},
      {{"live", "signoff", "myid", "-mbye"}, signoff},
      {{"live", "signoff", "myid", "-m=bye"}, signoff},
      {{"live", "signoff", "-m", "bye", "myid"}, signoff},
      {{"live", "start", "waffle", "--period=600"},
       R"(Live { command: Start { id: "waffle", period: Some(600) } })"},
      {{"send", "target", "--deferred", "from"},
       R"(Send { target: "target", from: Some("from"), reply_to: None, deferred: true })"},
      {{"send", "--deferred", "target", "from"},
       R"(Send { target: "target", from: Some("from"), reply_to: None, deferred: true })"},
      // An option's value is the next word even when it looks like an option.
      {{"send", "target", "--reply-to", "--deferred"},
       R"(Send { target: "target", from: None, reply_to: Some("--deferred"), deferred: false })"},
      // A value may be empty; "-" alone is a value, not an option.
      {{"send", "target", "--reply-to="},
       R"(Send { target: "target", from: None, reply_to: Some(""), deferred: false })"},
      {{"send", "-", "-"}, R"(Send { target: "-", from: Some("-"), reply_to: None, deferred: false })"},
  });
}

// A list takes every word after its first; before that, options are options; "--"
// makes every later word a value.
void trailing_words_and_double_hyphen() {
  // Whether a word is still an option depends on whether the list has begun. In new-alarm,
  // --message-file before the first message word sets the field, but after "one" it is just
  // another element. The same goes for "--": ahead of the list it is dropped, inside the list it
  // is kept, giving ["one", "--", "-h"]. It does not stop command selection either, so live --
  // list still picks List.
  check_cases({
      {{"live", "amend-signoff", "ember", "extra", "--all", "done"},
       R"(Live { command: AmendSignoff { self_id: "ember", message: ["extra", "--all", "done"] } })"},
      {{"new-alarm", "s", "t", "--message-file", "notes.txt", "extra", "work"},
       R"(NewAlarm { self_id: "s", time_spec: "t", message_file: Some("notes.txt"), message: ["extra", "work"] })"},
      {{"new-alarm", "s", "t", "one", "--message-file", "f"},
       R"(NewAlarm { self_id: "s", time_spec: "t", message_file: None, message: ["one", "--message-file", "f"] })"},
      {{"new-alarm", "s", "t", "one", "--", "-h"},
       R"(NewAlarm { self_id: "s", time_spec: "t", message_file: None, message: ["one", "--", "-h"] })"},
      {{"new-alarm", "s", "t", "--", "--message-file", "f"},
       R"(NewAlarm { self_id: "s", time_spec: "t", message_file: None, message: ["--message-file", "f"] })"},
      {{"send", "target", "--", "--deferred"},
       R"(Send { target: "target", from: Some("--deferred"), reply_to: None, deferred: false })"},
      {{"send", "--", "-h"}, R"(Send { target: "-h", from: None, reply_to: None, deferred: false })"},
      {{"live", "--", "list"}, "Live { command: List }"},
  });
}

// Decimal numbers: plus sign, leading zeros, exact limits of both widths.
void numbers_within_their_width() {
  // The limits are 2^64 - 1 for seconds, timeout and period, and 2^32 - 1 for gen. Leading zeros
  // must not count towards overflow: the 40-character row has the same value as the plain maximum,
  // so a limit on the number of digits would wrongly refuse it.
  check_cases({
      {{"live", "pulse-wait", "18446744073709551615"},
       "Live { command: PulseWait { seconds: 18446744073709551615 } }"},
      {{"live", "pulse-wait", "+7"}, "Live { command: PulseWait { seconds: 7 } }"},
      {{"live", "pulse-wait", "007"}, "Live { command: PulseWait { seconds: 7 } }"},
      {{"live", "pulse-wait", "0"}, "Live { command: PulseWait { seconds: 0 } }"},
      {{"live", "pulse-wait", "00000000000000000000000018446744073709551615"},
       "Live { command: PulseWait { seconds: 18446744073709551615 } }"},
      {{"poll", "id", "--timeout=+0"},
       R"(Poll { id: "id", mode: "listen", setup: false, live: false, psyche: false, timeout: 0, session_id: None, pulse_interval: None })"},
      {{"_psyche-wrapper", "s", "18446744073709551615", "4294967295", "n"},
       R"(PsycheWrapper { self_id: "s", period: 18446744073709551615, gen: 4294967295, session_name: "n" })"},
  });
  // One past each limit must fail and not wrap: 18446744073709551616 would become 0 in 64 bits,
  // and 4294967296 would become 0 in 32. The Arabic digit is valid UTF-8, so it fails as a number
  // and not as InvalidUtf8. After --period the word -1 is taken as the value and then refused,
  // whereas -5 in a positional's place never reaches number parsing.
  check_cases({
      {{"live", "pulse-wait", "18446744073709551616"}, "error ValueValidation"},
      {{"live", "pulse-wait", "99999999999999999999"}, "error ValueValidation"},
      {{"_psyche-wrapper", "s", "1", "4294967296", "n"}, "error ValueValidation"},
      {{"live", "pulse-wait", "soon"}, "error ValueValidation"},
      {{"live", "pulse-wait", "+"}, "error ValueValidation"},
      {{"live", "pulse-wait", "++1"}, "error ValueValidation"},
      {{"live", "pulse-wait", ""}, "error ValueValidation"},
      {{"live", "pulse-wait", " 5"}, "error ValueValidation"},
      {{"live", "pulse-wait", "1e3"}, "error ValueValidation"},
      {{"live", "pulse-wait", "0x10"}, "error ValueValidation"},
      {{"live", "pulse-wait", "\xd9\xa3"}, "error ValueValidation"},  // ARABIC-INDIC DIGIT THREE
      {{"poll", "id", "--timeout="}, "error ValueValidation"},
      {{"live", "start", "w", "--period", "-1"}, "error ValueValidation"},
      // A negative number in a positional's place reads as an unknown option.
      {{"live", "pulse-wait", "-5"}, "error UnknownArgument"},
  });
}

// Texts keep their bytes; a text must be UTF-8, a path need not be.
void texts_and_paths_keep_their_bytes() {
  // The literal is split because a hex escape takes every hex digit that follows: "\xffb" would be
  // a single escape too large for a char. The pieces join to the three bytes a, FF, b.
  constexpr char non_utf8_path[] =
      "a\xff"
      "b";
  // In the raw expected strings \xff is four visible characters, as the rendering escapes a byte
  // that is not UTF-8, while valid é appears unchanged. Encoding is judged before the number, so
  // "1\xff" is InvalidUtf8 and not ValueValidation. In the command's place, though, a bad byte is
  // simply a name that matches nothing, hence InvalidSubcommand.
  check_cases({
      {{"setup", "caf\xc3\xa9"}, "Setup { id: \"caf\xc3\xa9\", mode: \"listen\" }"},
      {{"setup", ""}, R"(Setup { id: "", mode: "listen" })"},
      {{"setup", "a\"b\\c"}, R"(Setup { id: "a\"b\\c", mode: "listen" })"},
      {{"new-alarm", "s", "t", "--message-file", non_utf8_path},
       R"(NewAlarm { self_id: "s", time_spec: "t", message_file: Some("a\xffb"), message: [] })"},
      {{"new-alarm", "s", "t", "--message-file=\xc3(/x"},
       R"(NewAlarm { self_id: "s", time_spec: "t", message_file: Some("\xc3(/x"), message: [] })"},
      {{"send", "\xff"}, "error InvalidUtf8"},
      {{"send", "t", "\xed\xa0\x80"}, "error InvalidUtf8"},  // an encoded surrogate
      {{"send", "t", "\xc0\xaf"}, "error InvalidUtf8"},      // an overlong "/"
      {{"poll", "id", "--session-id", "ab\x80"}, "error InvalidUtf8"},
      {{"live", "amend-signoff", "e", "ok", "bad\xfe"}, "error InvalidUtf8"},
      {{"live", "pulse-wait", "1\xff"}, "error InvalidUtf8"},
      {{"\xff"}, "error InvalidSubcommand"},
  });
  // The rendering shows only an escaped form, so the stored path is also compared byte for byte.
  // The result needs a name because the reference taken next points into it and would dangle if
  // the call were chained.
  const tovra::cli::ParseResult result =
      parse_tovra({"new-alarm", "s", "t", "--message-file", non_utf8_path});
  // Taking Cli and then NewAlarm also asserts the kind of result: std::get throws
  // std::bad_variant_access if the parse failed or chose another command.
  const auto& alarm =
      std::get<tovra::cli::Commands::NewAlarm>(std::get<tovra::cli::Cli>(result).command->value);
  check_eq(*alarm.message_file, std::string(non_utf8_path));
}

// ---- failures ----

void names_match_exactly() {
  // Neither a shortened name (sen, --defer) nor a lengthened one (sendx), another case or an
  // underscore for a hyphen is accepted. Names also belong to their level: deliver and setup exist
  // at the top but not under live. A wrong command word gives InvalidSubcommand, a wrong option
  // UnknownArgument.
  check_cases({
      {{"foobar"}, "error InvalidSubcommand"},
      {{"Send"}, "error InvalidSubcommand"},
      {{"sen"}, "error InvalidSubcommand"},
      {{"sendx"}, "error InvalidSubcommand"},
      {{"deliverer"}, "error InvalidSubcommand"},
      {{"live", "foobar"}, "error InvalidSubcommand"},
      {{"live", "Start"}, "error InvalidSubcommand"},
      {{"live", "deliver"}, "error InvalidSubcommand"},
      {{"live", "setup"}, "error InvalidSubcommand"},
      {{"live", "amend"}, "error InvalidSubcommand"},
      {{"--", "foobar"}, "error InvalidSubcommand"},
      {{"send", "t", "--Deferred"}, "error UnknownArgument"},
      {{"send", "t", "--defer"}, "error UnknownArgument"},
      {{"poll", "id", "--session_id", "x"}, "error UnknownArgument"},
  });
}

// Neighbouring rows separate kinds that are easily confused. A missing subcommand asks for help,
// but a missing positional is MissingRequiredArgument. A flag refuses an attached value even when
// it is empty, so --fix= is TooManyValues, while an option with no word after it is InvalidValue.
// Repetition is counted by option and not by spelling, so -m with --message is a conflict. Options
// are known only where they are declared: -m fails under send, and --version fails below the top
// level.
void failures_of_each_kind() {
  check_cases({
      {{}, "error DisplayHelpOnMissingArgumentOrSubcommand"},
      {{"--"}, "error DisplayHelpOnMissingArgumentOrSubcommand"},
      {{"live"}, "error DisplayHelpOnMissingArgumentOrSubcommand"},
      {{"setup"}, "error MissingRequiredArgument"},
      {{"live", "start"}, "error MissingRequiredArgument"},
      {{"live", "start", "--period", "5"}, "error MissingRequiredArgument"},
      {{"live", "pulse-wait"}, "error MissingRequiredArgument"},
      {{"new-alarm", "s"}, "error MissingRequiredArgument"},
      {{"_psyche-wrapper", "s", "1", "2"}, "error MissingRequiredArgument"},
      {{"_echo-commune", "u", "s"}, "error MissingRequiredArgument"},
      {{"whoami", "extra"}, "error UnknownArgument"},
      {{"live", "list", "extra"}, "error UnknownArgument"},
      {{"send", "a", "b", "c"}, "error UnknownArgument"},
      {{"send", "t", "-x"}, "error UnknownArgument"},
      {{"send", "t", "-mbye"}, "error UnknownArgument"},
      {{"--bogus"}, "error UnknownArgument"},
      {{"live", "--bogus"}, "error UnknownArgument"},
      {{"send", "--version"}, "error UnknownArgument"},
      {{"live", "--version"}, "error UnknownArgument"},
      {{"live", "-V"}, "error UnknownArgument"},
      {{"stop", "--all", "--all"}, "error ArgumentConflict"},
      {{"send", "t", "--reply-to", "a", "--reply-to", "b"}, "error ArgumentConflict"},
      {{"live", "signoff", "id", "-m", "a", "--message", "b"}, "error ArgumentConflict"},
      {{"stop", "--all=yes"}, "error TooManyValues"},
      {{"doctor", "--fix="}, "error TooManyValues"},
      {{"live", "start", "w", "--period"}, "error InvalidValue"},
      {{"live", "signoff", "id", "-m"}, "error InvalidValue"},
      {{"send", "t", "--reply-to"}, "error InvalidValue"},
  });
}

// Help and version requests come back as errors of their own kinds.
void help_and_version_requests() {
  // A help request wins over problems that would otherwise be reported: send -h lacks its target
  // and --help --bogus has an unknown option after it, yet both give DisplayHelp. The help command
  // follows its words down the command tree, aliases included, so help live start works, but help
  // send extra fails because send has no subcommands.
  check_cases({
      {{"--version"}, "error DisplayVersion"},
      {{"-V"}, "error DisplayVersion"},
      {{"-h"}, "error DisplayHelp"},
      {{"--help"}, "error DisplayHelp"},
      {{"send", "-h"}, "error DisplayHelp"},
      {{"send", "t", "--help", "--bogus"}, "error DisplayHelp"},
      {{"live", "--help"}, "error DisplayHelp"},
      {{"live", "start", "-h"}, "error DisplayHelp"},
      {{"help"}, "error DisplayHelp"},
      {{"help", "send"}, "error DisplayHelp"},
      {{"help", "deliver"}, "error DisplayHelp"},
      {{"help", "live", "start"}, "error DisplayHelp"},
      {{"help", "help"}, "error DisplayHelp"},
      {{"live", "help"}, "error DisplayHelp"},
      {{"live", "help", "signoff"}, "error DisplayHelp"},
      {{"help", "foobar"}, "error InvalidSubcommand"},
      {{"help", "send", "extra"}, "error InvalidSubcommand"},
      {{"live", "help", "setup"}, "error InvalidSubcommand"},
      {{"help", "--bogus"}, "error UnknownArgument"},
      // After "--" the words are values: here a command name that does not exist.
      {{"send", "--", "--help"}, R"(Send { target: "--help", from: None, reply_to: None, deferred: false })"},
  });
}

// ---- concurrency ----

// Several threads parsing at once see the same results as one thread alone.
void concurrent_parses_agree() {
  // Successes, two kinds of error and a help request are mixed so that different parser paths run
  // side by side.
  const std::vector<std::vector<std::string>> lines = {
      {"send", "target", "from", "--deferred"},
      {"live", "amend-signoff", "ember", "extra", "work", "done"},
      {"poll", "myid", "--timeout", "0", "--pulse-interval=9"},
      {"foobar"},
      {"live", "pulse-wait", "18446744073709551616"},
      {"help", "live", "start"},
      {"new-alarm", "s", "t", "--message-file", "f", "one"},
  };
  // Filled before any thread starts and only read afterwards, so the threads can share it without
  // locking.
  std::vector<std::string> expected;
  expected.reserve(lines.size());
  for (const auto& words : lines) expected.push_back(outcome_of(parse_tovra(words)));

  constexpr int thread_count = 8;
  constexpr int rounds = 300;
  // One counter per thread, in a vector that never changes size, so no two threads write the same
  // element and no atomics are needed.
  std::vector<int> mismatches(thread_count, 0);
  {
    // The enclosing block matters: std::jthread joins in its destructor, so all threads have
    // finished before the counters are read below it.
    std::vector<std::jthread> threads;
    threads.reserve(thread_count);
    for (int t = 0; t < thread_count; ++t) {
      // t is captured by value because the loop goes on changing it while the threads run; the
      // rest outlives the threads and can be captured by reference.
      threads.emplace_back([&, t] {
        for (int round = 0; round < rounds; ++round) {
          // Adding t staggers the starting lines, so threads tend to parse different lines at the
          // same moment. With seven lines, thread 2 begins at index 2 and thread 7 wraps round to
          // 0; 300 rounds take each thread through the whole list at least 42 times.
          const std::size_t i = static_cast<std::size_t>(round + t) % lines.size();
          // Mismatches are counted here and checked only after the join, which keeps check_eq on
          // the calling thread.
          if (outcome_of(parse_tovra(lines[i])) != expected[i]) ++mismatches[static_cast<std::size_t>(t)];
        }
      });
    }
  }
  // Comparing the whole vector with zeros lets a failure show which thread saw differences and how
  // many.
  check_eq(mismatches, std::vector<int>(thread_count, 0));
}

// Tests are reached only through this table, so a function left out of it would never run.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("aliases_yield_their_command", aliases_yield_their_command),
    testrun::test_case("concurrent_parses_agree", concurrent_parses_agree),
    testrun::test_case("failures_of_each_kind", failures_of_each_kind),
    testrun::test_case("help_and_version_requests", help_and_version_requests),
    testrun::test_case("hidden_commands_parse_normally", hidden_commands_parse_normally),
    testrun::test_case("live_subcommands_fill_their_fields", live_subcommands_fill_their_fields),
    testrun::test_case("names_match_exactly", names_match_exactly),
    testrun::test_case("numbers_within_their_width", numbers_within_their_width),
    testrun::test_case("options_take_values_in_every_form", options_take_values_in_every_form),
    testrun::test_case("texts_and_paths_keep_their_bytes", texts_and_paths_keep_their_bytes),
    testrun::test_case("top_level_commands_fill_their_fields", top_level_commands_fill_their_fields),
    testrun::test_case("trailing_words_and_double_hyphen", trailing_words_and_double_hyphen),
};

}  // namespace

int main() { testrun::run_registry(registry); }
