// The grammar's texts: record and value renderings, ParseError rendering and display
// texts, help and version texts, conversion error texts, and the command tables'
// naming conventions.
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_tables.h"
#include "cli/convert.h"
#include "cli/matcher.h"
#include "cli/parse.h"
#include "testrun/check/check.h"
#include "testrun/run/entry.h"
#include "tests/unit/support/tovra_words.h"

namespace {

using namespace tovra::cli;
using testrun::check;
using testrun::check_eq;
using testsupport::expect_error;
using testsupport::parse_tovra;

// ---- values and records ----

void text_escapes() {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"\x7f", R"("\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},        // NEXT LINE, a C1 control
      {"\xe2\x80\x8b", R"("\u{200b}")"},  // ZERO WIDTH SPACE
      {"e\xcc\x81", R"("e\u{301}")"},     // e + COMBINING ACUTE ACCENT
      {"it's", R"("it's")"},
      {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80\""},
      {"\xff", R"("\xff")"},
      {"a\xc3(", R"("a\xc3(")"},
      {"\xe2\x82", R"("\xe2\x82")"},          // truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
  };
  for (const auto& [bytes, rendering] : cases) check_eq(render_text(bytes), rendering);
}

// The type of the argument alone decides the rendering, so each value is spelled with its exact
// type: an untyped 0 or {} could pick another overload or none.
void field_values_render() {
  check_eq(render_value(std::optional<std::uint64_t>()), std::string("None"));
  check_eq(render_value(std::optional<std::uint64_t>(0)), std::string("Some(0)"));
  // The two largest values, 2^64 - 1 here and 2^32 - 1 below, show that no digits are lost to a
  // signed or narrower type on the way.
  check_eq(render_value(std::uint64_t{18446744073709551615u}), std::string("18446744073709551615"));
  check_eq(render_value(std::uint32_t{4294967295u}), std::string("4294967295"));
  check_eq(render_value(false), std::string("false"));
  check_eq(render_value(true), std::string("true"));
  // An empty list still prints its brackets, so it stays distinct from an absent value.
  check_eq(render_value(std::vector<std::string>{}), std::string("[]"));
  check_eq(render_value(std::vector<std::string>{"a"}), std::string(R"(["a"])"));
  // Elements go through the same escaping as a lone text: the quote inside the second element
  // comes out as \".
  check_eq(render_value(std::vector<std::string>{"a", "b\"c"}), std::string(R"(["a", "b\"c"])"));
  check_eq(render_value(std::optional<std::string>("x")), std::string(R"(Some("x"))"));
  // A present but empty text must not collapse into None.
  check_eq(render_value(std::optional<std::string>("")), std::string(R"(Some(""))"));
  // A string literal converts to bool more readily than to a string class, so the quoted result
  // also shows that the literal did not end up rendered as true.
  check_eq(render_value("literal"), std::string(R"("literal")"));
  // A plain int is none of the fixed-width types used above, yet it has to render without a cast.
  check_eq(render_value(5), std::string("5"));
}

// Each record is filled by position, so two neighbouring fields of one type could be swapped
// without a compile error. The expected text names every field beside its value and would expose
// that.
void records_render_in_one_line() {
  // A record with fields prints its name, then the fields in braces in their declared order. One
  // without fields prints the bare name, as Whoami does. Live nests a second record under
  // "command". The byte ff in message_file shows that texts inside records are escaped like lone
  // texts.
  const std::vector<std::pair<Commands, std::string>> cases = {
      {Commands{Commands::Send{"target", "from", std::nullopt, false}},
       R"(Send { target: "target", from: Some("from"), reply_to: None, deferred: false })"},
      {Commands{Commands::Poll{"myid", "listen", false, false, false, 500, "abc-123-uuid", std::nullopt}},
       R"(Poll { id: "myid", mode: "listen", setup: false, live: false, psyche: false, timeout: 500, session_id: Some("abc-123-uuid"), pulse_interval: None })"},
      {Commands{Commands::Live{LiveCommands{LiveCommands::Start{"waffle", 600}}}},
       R"(Live { command: Start { id: "waffle", period: Some(600) } })"},
      {Commands{Commands::Live{LiveCommands{LiveCommands::AmendSignoff{"ember", {"extra", "work", "done"}}}}},
       R"(Live { command: AmendSignoff { self_id: "ember", message: ["extra", "work", "done"] } })"},
      {Commands{Commands::NewAlarm{"s", "t", std::nullopt, {}}},
       R"(NewAlarm { self_id: "s", time_spec: "t", message_file: None, message: [] })"},
      {Commands{Commands::NewAlarm{"s", "t", "a\xff", {"x"}}},
       R"(NewAlarm { self_id: "s", time_spec: "t", message_file: Some("a\xff"), message: ["x"] })"},
      {Commands{Commands::PsycheWrapper{"s", 18446744073709551615u, 4294967295u, ""}},
       R"(PsycheWrapper { self_id: "s", period: 18446744073709551615, gen: 4294967295, session_name: "" })"},
      {Commands{Commands::Whoami{}}, "Whoami"},
      {Commands{Commands::GsdSetup{}}, "GsdSetup"},
      {Commands{Commands::Live{LiveCommands{LiveCommands::List{}}}}, "Live { command: List }"},
      {Commands{Commands::Live{LiveCommands{LiveCommands::ListPsyches{}}}}, "Live { command: ListPsyches }"},
  };
  for (const auto& [command, rendering] : cases) check_eq(render(command), rendering);
  // A live command can also be rendered by itself, and then lacks the surrounding "Live { command:
  // ... }".
  check_eq(render(LiveCommands{LiveCommands::PulseWait{0}}), std::string("PulseWait { seconds: 0 }"));
  // variant_name gives the bare name even for records that have fields, so default values are
  // enough to build them.
  check_eq(std::string(variant_name(Commands{Commands::EchoCommune{}})), std::string("EchoCommune"));
  check_eq(std::string(variant_name(LiveCommands{LiveCommands::Signoff{}})), std::string("Signoff"));
}

// ---- errors ----

void parse_error_renders_every_field() {
  // The adjacent raw literals join into one line without breaks. The message is still Raw here,
  // meaning only the bare sentence. The "error:" prefix, usage and closing hint are added when the
  // error is displayed, as error_display_texts shows.
  check_eq(render(expect_error(parse_tovra({"foobar"}))),
           std::string(
               R"(ErrorInner { kind: InvalidSubcommand, context: [InvalidSubcommand: "foobar", )"
               R"(Usage: "Usage: tovra [COMMAND]"], message: Some(Raw("unrecognized subcommand 'foobar'")), )"
               R"(source: None, help_flag: Some("--help"), styles: Styles { header: bold underline, )"
               R"(error: bold red, usage: bold underline, literal: bold, placeholder: plain, valid: green, )"
               R"(invalid: yellow }, color_when: Auto, color_help_when: Auto, backtrace: None })"));
  // A version request travels as a ParseError too, but with an empty context and a message that is
  // already Formatted. The \n expected inside the raw literal is a backslash and an n, because the
  // rendering escapes the real line end.
  const ParseError version = expect_error(parse_tovra({"-V"}));
  check_eq(
      render(version),
      std::string(
          R"(ErrorInner { kind: DisplayVersion, context: [], message: Some(Formatted("tovra 1.9.3\n")), )"
          R"(source: None, help_flag: Some("--help"), styles: Styles { header: bold underline, )"
          R"(error: bold red, usage: bold underline, literal: bold, placeholder: plain, valid: green, )"
          R"(invalid: yellow }, color_when: Auto, color_help_when: Auto, backtrace: None })"));
  // The number is 2^64, one more than a 64-bit unsigned value can hold. The source field keeps the
  // reason the conversion gave, where the two errors above have None.
  const ParseError too_large = expect_error(parse_tovra({"live", "pulse-wait", "18446744073709551616"}));
  check_eq(too_large.source, std::optional<std::string>("number too large to fit in target type"));
  check_eq(expect_error(parse_tovra({"live", "pulse-wait", "soon"})).source,
           std::optional<std::string>("invalid digit found in string"));
  // An empty word still counts as a supplied argument. It therefore fails in the number
  // conversion, with a reason of its own, and not as a missing argument.
  check_eq(expect_error(parse_tovra({"live", "pulse-wait", ""})).source,
           std::optional<std::string>("cannot parse integer from empty string"));
}

// Each case checks the whole text: the "error:" line, any details, the usage of the command in
// question and the closing hint. A change in spacing or blank lines fails here as well.
void error_display_texts() {
  // The words are taken by value so that they can be moved into the parser. expect_error takes the
  // error out of the parse result, so each command line here has to be one that fails.
  const auto shown = [](std::vector<std::string> words) {
    return display_text(expect_error(parse_tovra(std::move(words))));
  };
  // The ending shared by all the cases below. It begins with the blank line that separates it from
  // the usage.
  const std::string more = "\n\nFor more information, try '--help'.\n";
  check_eq(shown({"foobar"}), "error: unrecognized subcommand 'foobar'\n\nUsage: tovra [COMMAND]" + more);
  // Only the missing required argument is listed. MODE, in square brackets in the usage, may be
  // left out without complaint.
  check_eq(shown({"setup"}),
           "error: the following required arguments were not provided:\n  <ID>\n\n"
           "Usage: tovra setup <ID> [MODE]" +
               more);
  // Several missing arguments are reported together, one to a line in table order. The command is
  // among the hidden ones, which parse and report errors like the others.
  check_eq(shown({"_spine-wrapper"}),
           "error: the following required arguments were not provided:\n  <SPINE_ID>\n"
           "  <TOUCH_ID>\n\nUsage: tovra _spine-wrapper <SPINE_ID> <TOUCH_ID>" +
               more);
  // A leading digit does not rescue the value: the whole word must be a number, so the x in 4x is
  // refused.
  check_eq(shown({"live", "pulse-wait", "4x"}),
           "error: invalid value '4x' for '<SECONDS>': invalid digit found in string\n\n"
           "Usage: tovra live pulse-wait <SECONDS>" +
               more);
  // The equals sign ties -3 to the option, so it is judged as the value of --period and not as
  // another option. The minus sign then counts as an invalid digit.
  check_eq(shown({"live", "start", "w", "--period=-3"}),
           "error: invalid value '-3' for '--period <PERIOD>': invalid digit found in string\n\n"
           "Usage: tovra live start [OPTIONS] <ID>" +
               more);
  // With --period as the last word there is nothing left to take as its value. This is reported
  // apart from a value that is present but wrong.
  check_eq(shown({"live", "start", "w", "--period"}),
           "error: a value is required for '--period <PERIOD>' but none was supplied\n\n"
           "Usage: tovra live start [OPTIONS] <ID>" +
               more);
  // Repeating a flag is refused, not merged into one, although the second --all would change
  // nothing.
  check_eq(
      shown({"stop", "--all", "--all"}),
      "error: the argument '--all' cannot be used multiple times\n\nUsage: tovra stop [OPTIONS] [ID]" + more);
  // A flag takes no value, so even a plausible one after the equals sign is an error, and the
  // message quotes it.
  check_eq(shown({"stop", "--all=yes"}),
           "error: unexpected value 'yes' for '--all' found; no more were expected\n\n"
           "Usage: tovra stop [OPTIONS] [ID]" +
               more);
  // The byte ff is not valid UTF-8, so the display puts U+FFFD, encoded as ef bf bd, in its place.
  // The record rendering differs here and would show \xff.
  check_eq(shown({"whoami", "--x\xff"}),
           "error: unexpected argument '--x\xef\xbf\xbd' found\n\nUsage: tovra whoami" + more);
  // The same byte as a value, not as an option name, gives a general message that does not quote
  // the word.
  check_eq(shown({"send", "t", "\xff"}),
           "error: invalid UTF-8 was detected in one or more arguments\n\n"
           "Usage: tovra send [OPTIONS] <TARGET> [FROM]" +
               more);
  // The word nope is looked up below live, where it is not found, but the usage shown is that of
  // the help command that did the looking up.
  check_eq(shown({"help", "live", "nope"}),
           "error: unrecognized subcommand 'nope'\n\nUsage: tovra help [COMMAND]..." + more);
}

// Only help and version that the user asked for count as requested output.
void requested_output_kinds() {
  // Help and version reach the caller as ParseError, just as mistakes do, so this predicate is
  // what tells them apart.
  check(is_requested_output(expect_error(parse_tovra({"--help"}))), "--help is requested output");
  check(is_requested_output(expect_error(parse_tovra({"help", "send"}))), "help send is requested output");
  check(is_requested_output(expect_error(parse_tovra({"--version"}))), "--version is requested output");
  // An empty line shows the same text as --help, as help_texts_describe_each_level checks, yet the
  // user did not ask for it. A test on the text alone could not tell the two apart.
  check(!is_requested_output(expect_error(parse_tovra({}))), "empty line is not requested output");
  check(!is_requested_output(expect_error(parse_tovra({"live"}))), "live alone is not requested output");
  check(!is_requested_output(expect_error(parse_tovra({"foobar"}))), "an error is not requested output");
}

// Conversion errors, which matching normally rules out, on hand-built matches.
void conversion_errors_are_completed() {
  // The definitions looked up below are pointers and references into this tree, so it has to stay
  // alive until the end of the test.
  const CommandTree tree = build_command_tree();
  const CommandDef& live = *find_subcommand(tree.root, "live");
  // Builds one level of a match with nothing filled in by the user, a state in which required
  // arguments are still absent.
  const auto level = [](const CommandDef& def) { return CommandMatch::for_command(def); };
  // Converts a match that has to fail. If a command line record comes out, the test fails with a
  // message of its own before the error is taken from the variant.
  const auto conversion_error = [](const MatchResult& match) {
    auto converted = convert_match(match);
    if (std::holds_alternative<Cli>(converted)) testrun::fail("conversion succeeded");
    return std::get<ParseError>(std::move(converted));
  };
  // std::get throws unless the message is a RawMessage, so each use also checks that conversion
  // leaves the formatting to complete_conversion_error.
  const auto raw_text = [](const ParseError& error) { return std::get<RawMessage>(error.message).text; };

  // Levels are listed from the outermost inwards: the root, then setup. The id of setup is left
  // unfilled.
  const ParseError missing_id =
      conversion_error(MatchResult{"tovra", {level(tree.root), level(*find_subcommand(tree.root, "setup"))}});
  check_eq(kind_name(missing_id.kind), std::string_view("MissingRequiredArgument"));
  check_eq(raw_text(missing_id), std::string("the following required argument was not provided: id"));
  // Completion turns the raw sentence into the full display text. The usage is the one of the
  // root, "tovra [COMMAND]", even though the missing argument belongs to setup.
  const ParseError completed = complete_conversion_error(missing_id, build_command_tree(), "tovra");
  check_eq(std::get<FormattedMessage>(completed.message).text,
           std::string("error: the following required argument was not provided: id\n\n"
                       "Usage: tovra [COMMAND]\n\nFor more information, try '--help'.\n"));
  // Once the message is formatted, display_text returns it as it stands, without a second prefix
  // or hint.
  check_eq(display_text(completed), std::get<FormattedMessage>(completed.message).text);

  // A flag without a value is as missing as a text.
  CommandMatch poll = level(*find_subcommand(tree.root, "poll"));
  // Filling the first two arguments lets conversion get past them and stop at the third, setup.
  // The indices follow the order of the table for poll, so a new argument put in front there would
  // change which one is reported.
  poll.arguments[0].source = poll.arguments[1].source = ValueSource::CommandLine;
  poll.arguments[0].value = poll.arguments[1].value = TextValue{"x"};
  check_eq(raw_text(conversion_error(MatchResult{"tovra", {level(tree.root), poll}})),
           std::string("the following required argument was not provided: setup"));

  // The match ends at live, which needs a subcommand, so conversion has to report the gap itself.
  const ParseError no_live_command = conversion_error(MatchResult{"tovra", {level(tree.root), level(live)}});
  check_eq(kind_name(no_live_command.kind), std::string_view("MissingSubcommand"));
  check_eq(raw_text(no_live_command), std::string("a subcommand is required but one was not provided"));

  // A definition that belongs to no table. Only its name is set, and the other members keep their
  // defaults.
  const CommandDef bogus{.name = "bogus"};
  // Below live an unknown name is an error. The last check of this test shows the root treating
  // the same definition differently.
  const ParseError unknown_live =
      conversion_error(MatchResult{"tovra", {level(tree.root), level(live), level(bogus)}});
  check_eq(kind_name(unknown_live.kind), std::string_view("InvalidSubcommand"));
  check_eq(raw_text(unknown_live), std::string("the subcommand 'bogus' wasn't recognized"));

  // The error arises one level deeper, in the start command, but reads the same as for setup: the
  // message gives the argument id without its command.
  const ParseError nested_missing = conversion_error(
      MatchResult{"tovra", {level(tree.root), level(live), level(*find_subcommand(live, "start"))}});
  check_eq(raw_text(nested_missing), std::string("the following required argument was not provided: id"));

  // The root without a command that has a variant yields a record without one.
  for (const MatchResult& match :
       {MatchResult{"tovra", {level(tree.root)}}, MatchResult{"tovra", {level(tree.root), level(bogus)}}}) {
    // Both matches, the root alone and the root with an unknown level below it, must convert
    // without error. The alternative is tested first because std::get would throw on a ParseError.
    auto converted = convert_match(match);
    check(std::holds_alternative<Cli>(converted) && !std::get<Cli>(converted).command, "command absent");
  }
}

// ---- help and version ----

// The names listed in a help text's "Commands:" section.
std::vector<std::string> listed_commands(const std::string& help) {
  // The help text must contain the heading. The 10 added to its position is the length of
  // "Commands:\n", so reading starts at the first listed command.
  std::vector<std::string> names;
  std::istringstream lines(help.substr(help.find("Commands:\n") + 10));
  std::string line;
  // The section ends at the first line that is not indented by two spaces, such as the blank line
  // before the options.
  while (std::getline(lines, line) && line.starts_with("  ")) {
    // A name starts right after the two spaces, while continued descriptions are indented further
    // and are skipped. In "  ring  ..." the next space is at index 6, so 6 - 2 = 4 characters are
    // taken. With no space after the name, the count is huge and substr stops at the end of the
    // line.
    if (line[2] != ' ') names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

// Help is compared at three depths: whole texts for two commands, the lists of names for the root
// and live, and single lines elsewhere. After that, the different ways to ask for help are
// compared with each other.
void help_texts_describe_each_level() {
  const auto help_of = [](std::vector<std::string> words) {
    return display_text(expect_error(parse_tovra(std::move(words))));
  };

  // Descriptions start two columns after the longest option, here at 27 + 2 = 29. Options without
  // a short name are indented by six so that the long names line up. The literal is split before
  // "natural" only in the source. The output breaks after that word and goes on in the description
  // column.
  check_eq(
      help_of({"send", "--help"}),
      std::string("Send a message to a target perch (fire-and-forget)\n"
                  "\n"
                  "Usage: tovra send [OPTIONS] <TARGET> [FROM]\n"
                  "\n"
                  "Arguments:\n"
                  "  <TARGET>\n"
                  "  [FROM]\n"
                  "\n"
                  "Options:\n"
                  "      --reply-to <REPLY_TO>  Reply to a sender (formerly standalone reply command)\n"
                  "      --deferred             Deferred delivery: spool only, no TCP wake. Hooks deliver on "
                  "natural\n"
                  "                             cadence\n"
                  "  -h, --help                 Print help\n"));
  // The longest option is shorter here, 25 characters with its indent, so the descriptions start
  // at column 27. The column is worked out for each command.
  check_eq(help_of({"live", "signoff", "-h"}),
           std::string("Graceful signoff with INIT_SIGNOFF\n"
                       "\n"
                       "Usage: tovra live signoff [OPTIONS] <ID> [HAS_PSYCHE]\n"
                       "\n"
                       "Arguments:\n"
                       "  <ID>\n"
                       "  [HAS_PSYCHE]\n"
                       "\n"
                       "Options:\n"
                       "  -m, --message <MESSAGE>  Optional final commune message bundled with signoff\n"
                       "  -h, --help               Print help\n"));

  // Hidden commands must be absent from this list, and the built-in help comes last although no
  // table declares it.
  const std::string root = help_of({"--help"});
  check_eq(listed_commands(root), std::vector<std::string>{"setup", "poll", "send", "ring", "list", "whoami",
                                                           "stop", "cleanup-session", "gsd-setup", "reboot",
                                                           "session-resume", "plugin-session-start", "live",
                                                           "new-alarm", "list-working", "doctor", "help"});
  check(root.ends_with("Options:\n  -h, --help     Print help\n  -V, --version  Print version\n"),
        "root help ends with the help and version flags");
  // Here signoff is listed, while the command of that name at the root is hidden: the two are
  // separate definitions.
  check_eq(listed_commands(help_of({"live", "--help"})),
           std::vector<std::string>{"start", "stop", "list", "commune", "pulse-wait", "list-psyches",
                                    "context-save", "psyche-download", "clear-psyche", "revive", "boot-spine",
                                    "signoff", "amend-signoff", "help"});
  // An argument without a description still gets a line when it has a default to show.
  check(help_of({"poll", "-h"}).find("  [MODE]  [default: listen]\n") != std::string::npos, "default shown");
  // The dots after [MESSAGE] mark a list that takes all the remaining words, and the brackets show
  // that it may be empty.
  check(help_of({"new-alarm", "-h"})
                .find("Usage: tovra new-alarm [OPTIONS] <SELF_ID> <TIME_SPEC> [MESSAGE]...\n") !=
            std::string::npos,
        "trailing list in usage");

  // The same help, however it is asked for; help shown for an empty line is the same text.
  check_eq(help_of({"help", "live", "start"}), help_of({"live", "start", "--help"}));
  // The help command also works inside a group, where it looks up names among the commands of that
  // group.
  check_eq(help_of({"live", "help", "start"}), help_of({"live", "start", "--help"}));
  // An alias leads to the help of the command it stands for, so asking about ask gives the text of
  // ring.
  check_eq(help_of({"help", "ask"}), help_of({"ring", "-h"}));
  check_eq(help_of({"help"}), help_of({"-h"}));
  // Naming a group alone prints its help, the same text as an explicit request but of another
  // kind, as requested_output_kinds checks.
  check_eq(help_of({"live"}), help_of({"live", "--help"}));
  check_eq(help_of({}), root);
  check_eq(help_of({"--version"}), std::string("tovra 1.9.3\n"));
}

// Help and usage name the program by the last component of argv[0].
void program_name_from_first_word() {
  // Only what follows the last slash counts. For "dir/" that is empty, and the name falls back to
  // tovra.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/local/bin/tovra-dev", "Usage: tovra-dev send [OPTIONS] <TARGET> [FROM]"},
      {"relative/tovra", "Usage: tovra send [OPTIONS] <TARGET> [FROM]"},
      {"plain", "Usage: plain send [OPTIONS] <TARGET> [FROM]"},
      {"dir/", "Usage: tovra send [OPTIONS] <TARGET> [FROM]"},
  };
  for (const auto& [first, usage] : cases) {
    const std::vector<std::string> argv = {first, "send", "--help"};
    const std::string help = display_text(expect_error(parse_command_line(argv)));
    // Only as many characters as the expected usage has are compared, starting at "Usage: ", so
    // the rest of the help text does not matter here. If there were no usage at all, substr would
    // throw and the test would fail.
    check_eq(help.substr(help.find("Usage: "), usage.size()), usage);
  }
  // The version line keeps the fixed name tovra, whatever the program file is called.
  const std::vector<std::string> version = {"/x/other", "-V"};
  check_eq(display_text(expect_error(parse_command_line(version))), std::string("tovra 1.9.3\n"));
}

// ---- the tables ----

std::string upper(std::string_view id) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold. Underscores stay as they are: reply_to becomes REPLY_TO.
  std::string text(id);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Only underscores change, so the id reply_to becomes the long name reply-to.
std::string hyphenated(std::string_view id) {
  std::string text(id);
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// Every argument follows the naming conventions: placeholder is the id in upper
// case, long name the id with hyphens; only `live signoff --message` has a short name;
// only positionals without a default or list are required.
void command_tables_follow_conventions() {
  const CommandTree tree = build_command_tree();
  check_eq(std::string(tree.root.name), std::string("tovra"));
  check_eq(std::string(tree.root.version), std::string("1.9.3"));
  // Both settings matter beyond help. Because the root does not need a subcommand, conversion
  // accepts a match without one, whereas the same gap under live is an error.
  check(tree.root.help_when_empty && !tree.root.needs_subcommand, "root settings");
  const CommandDef& live = *find_subcommand(tree.root, "live");
  check(live.help_when_empty && live.needs_subcommand, "live settings");

  // Both lists are filled while the commands are walked and compared once at the end, so their
  // expected contents follow the table order.
  std::vector<std::string> hidden;
  std::vector<std::string> short_names;
  const auto check_command = [&](const CommandDef& command, std::string_view prefix) {
    if (command.hidden) hidden.emplace_back(command.name);
    for (const ArgumentDef& argument : command.arguments) {
      // This label, such as "live signoff message", goes into both sides of each comparison, so a
      // mismatch names the argument at fault.
      const std::string where =
          std::string(prefix) + std::string(command.name) + " " + std::string(argument.id);
      const bool flag = argument.form == ArgumentForm::Flag;
      // A flag takes no value, so its placeholder has to be empty.
      check_eq(where + " placeholder " + std::string(argument.placeholder),
               where + " placeholder " + (flag ? std::string() : upper(argument.id)));
      const bool named = argument.form != ArgumentForm::Positional;
      check_eq(where + " long " + std::string(argument.long_name),
               where + " long " + (named ? hyphenated(argument.id) : std::string()));
      // The form and the value type both say whether an argument is a flag, and they must agree in
      // both directions.
      check_eq(where + " flag type " + (flag == (argument.type == ValueType::Flag) ? "ok" : "mixed"),
               where + " flag type ok");
      const bool may_require = !named && !argument.list && argument.default_value == nullptr;
      // The rule runs one way only. A required argument must be a positional without list or
      // default, but a positional may still be optional, as FROM is for send.
      check_eq(where + " required " + (!argument.required || may_require ? "ok" : "inconsistent"),
               where + " required ok");
      // A NUL character stands for "no short name".
      if (argument.short_name != '\0') short_names.push_back(where + " -" + argument.short_name);
    }
  };
  // The walk covers two levels, the commands of the root and those of live. A further group with
  // commands of its own would need another loop here.
  for (const CommandDef& command : tree.root.subcommands) check_command(command, "");
  for (const CommandDef& command : live.subcommands) check_command(command, "live ");

  // Names are recorded without their group, root commands first. The signoff listed here is the
  // one at the root, since the live one appears in the help.
  check_eq(hidden,
           std::vector<std::string>{"signoff", "stash", "reply", "hook-subagent-start", "hook-subagent-stop",
                                    "_psyche-wrapper", "_spine-wrapper", "_touch-wrapper", "hook-check",
                                    "hook-idle", "hook-prompt", "_echo-commune"});
  check_eq(short_names, std::vector<std::string>{"live signoff message -m"});
  // Pointers are compared, so an alias must lead to the very same definition and not to a copy
  // that could drift apart.
  check_eq(find_subcommand(tree.root, "deliver"), find_subcommand(tree.root, "send"));
  check_eq(find_subcommand(tree.root, "ask"), find_subcommand(tree.root, "ring"));
  check(find_subcommand(tree.root, "help") == nullptr, "help is built in, not declared");
}

// A test runs only if it is entered here, so a new function needs a line of its own. The entries
// are kept in alphabetical order.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("command_tables_follow_conventions", command_tables_follow_conventions),
    testrun::test_case("conversion_errors_are_completed", conversion_errors_are_completed),
    testrun::test_case("error_display_texts", error_display_texts),
    testrun::test_case("field_values_render", field_values_render),
    testrun::test_case("help_texts_describe_each_level", help_texts_describe_each_level),
    testrun::test_case("parse_error_renders_every_field", parse_error_renders_every_field),
    testrun::test_case("program_name_from_first_word", program_name_from_first_word),
    testrun::test_case("records_render_in_one_line", records_render_in_one_line),
    testrun::test_case("requested_output_kinds", requested_output_kinds),
    testrun::test_case("text_escapes", text_escapes),
};

}  // namespace

// main has no return statement, so if run_registry returns, the exit status is 0. Any other status
// has to be set by the runner itself.
int main() { testrun::run_registry(registry); }
