// Tests of the parse suite's checks: each is driven with a wrong expectation, and the
// failure's message, its position and the report it writes are compared whole.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/check/failure_report.h"
#include "testrun/core/source_position.h"
#include "testrun/core/thread_name.h"
#include "testrun/execution/capture.h"
#include "testrun/run/entry.h"
#include "tests/suite_checks.h"

namespace {

using testrun::check;
using testrun::check_eq;
using namespace suite;

// ---- Running a check and catching what it reports ----

constexpr std::string_view probe_thread_name = "suite_check_probe";

// Holds copies taken inside the probe thread, so the failure can be compared after both the
// exception and the thread are gone.
struct CaughtFailure {
  std::string message;
  testrun::SourcePosition position;
  std::string captured;  // everything the check wrote to the standard streams
  // The kernel's id of the probe thread. The report names the thread by it, so expect_failure
  // needs it to rebuild the expected text.
  long os_thread_id = 0;
};

// Both members stay empty when the check returns normally. At most one is set, because a single
// handler runs for a thrown exception.
struct ProbeResult {
  std::optional<CaughtFailure> failure;
  std::optional<std::string> unexpected;  // anything else the check threw
};

// Runs `check_body` on a thread of its own with its output captured, as the runner
// runs a test, and returns the failure it raised.
template <class Body>
ProbeResult run_probe(Body check_body) {
  // Lives in the caller's frame and is filled by the probe thread through a reference capture; it
  // may be read here only after the join.
  ProbeResult result;
  std::thread probe([&] {
    // Set before the check runs, because expect_failure builds the expected report with this same
    // name.
    testrun::set_current_thread_name(probe_thread_name);
    // Must be asked for inside the probe thread: the calling thread has a different id, and the
    // report comparison would fail.
    const long os_thread_id = static_cast<long>(::syscall(SYS_gettid));
    // Declared outside the try block so that it still exists after a handler has run and finish()
    // can collect the text.
    testrun::ThreadCapture capture;
    try {
      check_body();
    } catch (const testrun::TestFailure& failure) {
      // The captured text is left empty here and filled in once the capture has been finished.
      result.failure = CaughtFailure{failure.message, failure.position, {}, os_thread_id};
    } catch (const std::exception& error) {
      result.unexpected = error.what();
    } catch (...) {
      // Nothing may leave the thread function: an exception escaping it would end the whole
      // process through std::terminate instead of failing one test.
      result.unexpected = "an exception of unknown type";
    }
    std::string captured = capture.finish();
    // Output is kept only alongside a failure; what a passing check or one with an unexpected
    // exception wrote is dropped.
    if (result.failure) result.failure->captured = std::move(captured);
  });
  // Waits until the thread has finished writing `result`. Without the join, destroying the still
  // joinable std::thread would also terminate the process.
  probe.join();
  return result;
}

// The default __FILE__ is expanded at this declaration, not at the caller, which gives the right
// name because the callers stand in this same file. Line and column must be passed by the caller.
testrun::SourcePosition here(std::uint_least32_t line, std::uint_least32_t column,
                             std::string_view file = __FILE__) {
  return testrun::SourcePosition{file, line, column};
}

// A default argument is evaluated where the call is written, so current() yields the caller's
// position and not this line's. Calling it without an argument is what makes it a probe.
testrun::SourcePosition locate(testrun::SourcePosition where = testrun::SourcePosition::current()) {
  return where;
}

// Drops its argument and puts the locate() call in the macro's body, which lets macro_column see
// how the compiler places calls that come out of a macro.
#define LOCATE_IN_MACRO(ignored) locate()

// Where compilers place a call site. A plain call: g++ at its opening parenthesis,
// clang at its first character. A call inside a macro invocation (its body or its
// argument): g++ at the invocation's first character, clang at its closing
// parenthesis. Each probe below begins at column 22.
std::uint_least32_t call_column(std::uint_least32_t start, std::string_view callee) {
  // The spacing and the variable's name matter: two blanks and `const auto probe = ` put `locate`
  // at column 22. Renaming the variable or reindenting the line breaks the comparison below.
  const auto probe = locate();
  const bool at_parenthesis = probe.column != 22;
  // The parenthesis directly follows the callee, so its column is the start plus the callee's
  // length. For call_column(44, "value") the result is 49 at the parenthesis and 44 at the first
  // character.
  return at_parenthesis ? start + static_cast<std::uint_least32_t>(callee.size()) : start;
}

std::uint_least32_t macro_column(std::uint_least32_t start, std::string_view invocation) {
  const auto probe = LOCATE_IN_MACRO(x);
  // The test is the reverse of call_column's: here column 22 means the compiler reports the
  // invocation's start, otherwise its closing parenthesis.
  const bool at_start = probe.column == 22;
  // The last character stands one before start plus length. "ASSERT(deferred)" has 16 characters,
  // so from column 5 its closing parenthesis is at 5 + 16 - 1 = 20.
  return at_start ? start : start + static_cast<std::uint_least32_t>(invocation.size()) - 1;
}

// Cuts the hint only from the very end and returns other text unchanged, so expectations hold
// whether or not this probe happened to write the process's first report.
std::string without_backtrace_hint(std::string captured) {
  if (captured.ends_with(testrun::backtrace_hint)) {
    captured.resize(captured.size() - testrun::backtrace_hint.size());
  }
  return captured;
}

std::string position_text(const testrun::SourcePosition& position) {
  return std::string(position.file) + ":" + std::to_string(position.line) + ":" +
         std::to_string(position.column);
}

// Requires that the probe failed with `message` at `position`, and that the report
// it wrote is the runner's report of that failure (the process's first report also
// carries the backtrace hint, which belongs to the runner).
void expect_failure(const ProbeResult& probe, std::string_view message, testrun::SourcePosition position) {
  // Asked first, because an unexpected exception also leaves `failure` empty and would otherwise
  // be told as a check that did not fail.
  if (probe.unexpected) testrun::fail("the check threw " + *probe.unexpected);
  if (!probe.failure) testrun::fail("the check did not fail");
  const CaughtFailure& failure = *probe.failure;
  // Position and message are joined into one text so that a mismatch in either shows both.
  check_eq(position_text(failure.position) + "\n" + failure.message,
           position_text(position) + "\n" + std::string(message));
  // The expected report is built from the expected message and position, not from the caught ones;
  // only the thread id comes from the probe.
  check_eq(without_backtrace_hint(failure.captured),
           testrun::failure_report_text(probe_thread_name, failure.os_thread_id, message, position));
}

// Wraps a live subcommand in its three layers: LiveCommands, then the Live alternative, then
// Commands.
Commands live(LiveCommands::Value subcommand) {
  return Commands{Commands::Live{LiveCommands{std::move(subcommand)}}};
}

// ---- Positions ----

void the_suite_source_is_named_by_its_source_path() {
  struct Mapping {
    std::string_view compiled;
    std::string_view reported;
  };
  // Only the first two paths change: they end in the whole components `tests/cli_parse.cpp`, and
  // what stands before `tests` is dropped. A longer folder name such as `othertests`, a further
  // suffix, a missing folder or an empty path leaves the text as it is.
  const Mapping mappings[] = {
      {"tests/cli_parse.cpp", "tests\\cli_parse.cpp"},
      {"/work/main/tests/cli_parse.cpp", "tests\\cli_parse.cpp"},
      {"tests/unit/suite_checks_tests.cpp", "tests/unit/suite_checks_tests.cpp"},
      {"/src/othertests/cli_parse.cpp", "/src/othertests/cli_parse.cpp"},
      {"tests/cli_parse.cpp.orig", "tests/cli_parse.cpp.orig"},
      {"cli_parse.cpp", "cli_parse.cpp"},
      {"", ""},
  };
  for (const Mapping& m : mappings) check_eq(source_path_of(m.compiled), m.reported);

  // The file name is replaced while line and column must come through untouched.
  const testrun::SourcePosition mapped = position_of(testrun::SourcePosition{"tests/cli_parse.cpp", 12, 4});
  check_eq(mapped.file, std::string_view("tests\\cli_parse.cpp"));
  check_eq(mapped.line, std::uint_least32_t{12});
  check_eq(mapped.column, std::uint_least32_t{4});
}

// ---- Steps 2 and 3: taking the parse result and the command ----

void a_parse_error_fails_with_its_rendering() {
  const ParseResult parsed = parse_argv({"tovra", "foobar"});
  const auto* error = std::get_if<ParseError>(&parsed);
  // Has to come before the dereference below, since get_if gives null when the parse succeeded.
  check(error != nullptr, "\"tovra foobar\" is a parse error");
  const std::string message = "called `value()` on a result holding an error: " + tovra::cli::render(*error);
  // The expected message above uses the same render() as the code under test, so a wrong rendering
  // would match itself. This literal prefix ties it down independently.
  check(message.starts_with("called `value()` on a result holding an error: ErrorInner { kind: "
                            "InvalidSubcommand, "),
        "the message ends with the error's rendering");
  const auto probe = run_probe([&] { (void)value(parsed); });
  // __LINE__ - 1 points at the probe on the line above, and 44 is the column of `value` there.
  // Moving or reindenting either line means adjusting these numbers.
  expect_failure(probe, message, here(__LINE__ - 1, call_column(44, "value")));
}

void a_missing_command_fails_on_the_empty_optional() {
  const Cli cli;
  const auto probe = run_probe([&] { (void)value(cli.command); });
  expect_failure(probe, "called `value()` on an empty optional",
                 here(__LINE__ - 2, call_column(44, "value")));
}

// ---- Step 4: the variant ----

void variant_mismatches_render_the_whole_command() {
  struct Mismatch {
    Commands command;
    // A plain function pointer suffices because the lambdas capture nothing; the command reaches
    // them as a parameter.
    void (*check)(const Commands&);
    std::uint_least32_t line;
    // Includes the template arguments, since the parenthesis follows them.
    // "expect_variant<Commands::Ring>" has 30 characters, so the parenthesis stands at column 38 +
    // 30 = 68.
    std::string_view callee;  // the call as written up to its opening parenthesis
    std::string_view message;
  };
  // Each check begins at column 38 of its line.
  const Mismatch mismatches[] = {
      {Commands{Commands::Send{"target", "from", std::nullopt, false}},
       [](const Commands& c) { (void)expect_variant<Commands::Ring>(c, "expected Ring, got "); },
       __LINE__ - 1, "expect_variant<Commands::Ring>",
       R"(expected Ring, got Send { target: "target", from: Some("from"), reply_to: None, )"
       R"(deferred: false })"},
      {live(LiveCommands::Start{"myid", std::nullopt}),
       [](const Commands& c) { (void)expect_variant<LiveCommands::Stop>(c, "expected Live Stop, got "); },
       __LINE__ - 1, "expect_variant<LiveCommands::Stop>",
       R"(expected Live Stop, got Live { command: Start { id: "myid", period: None } })"},
      {Commands{Commands::List{false}},
       [](const Commands& c) { (void)expect_variant<LiveCommands::List>(c, "expected Live List, got "); },
       __LINE__ - 1, "expect_variant<LiveCommands::List>", "expected Live List, got List { online: false }"},
      {live(LiveCommands::Stop{std::nullopt, true}),
       [](const Commands& c) { (void)expect_variant<Commands::Stop>(c, "expected Stop, got "); },
       __LINE__ - 1, "expect_variant<Commands::Stop>",
       "expected Stop, got Live { command: Stop { id: None, all: true } }"},
      {Commands{Commands::Whoami{}},
       [](const Commands& c) { (void)expect_variant<Commands::GsdSetup>(c, "expected GsdSetup, got "); },
       __LINE__ - 1, "expect_variant<Commands::GsdSetup>", "expected GsdSetup, got Whoami"},
  };
  for (const Mismatch& m : mismatches) {
    const auto probe = run_probe([&] { m.check(m.command); });
    expect_failure(probe, m.message, here(m.line, call_column(38, m.callee)));
  }
}

void a_matching_variant_hands_out_its_fields() {
  const Commands command = live(LiveCommands::AmendSignoff{"ember", {"extra", "work"}});
  const auto& amend = expect_variant<LiveCommands::AmendSignoff>(command, "unused label");
  // Compares addresses, not values: a copy with equal fields would fail here.
  check(
      &amend == &std::get<LiveCommands::AmendSignoff>(std::get<Commands::Live>(command.value).command.value),
      "the fields are the command's own");
}

// ---- Step 5: fields ----

void field_mismatches_render_both_sides() {
  struct Mismatch {
    void (*check)();
    // Taken on the line where the check begins, also for entries that continue on a second line.
    std::uint_least32_t line;
    std::string_view left;
    std::string_view right;
  };
  using Words = std::vector<std::string>;
  using Number = std::optional<std::uint64_t>;
  // Each check begins at column 13 of its line; formatting is off to keep it there.
  // clang-format off
  const Mismatch mismatches[] = {
      {[] { expect_eq(std::string("lis"), "listen"); }, __LINE__, R"("lis")", R"("listen")"},
      {[] { expect_eq(std::string("a \"b\"\\"), ""); }, __LINE__, R"("a \"b\"\\")", R"("")"},
      {[] { expect_eq(some("myid"), std::nullopt); }, __LINE__, R"(Some("myid"))", "None"},
      {[] { expect_eq(std::optional<std::string>(), some("from")); }, __LINE__, "None", R"(Some("from"))"},
      {[] { expect_eq(some("form"), some("from")); }, __LINE__, R"(Some("form"))", R"(Some("from"))"},
      {[] { expect_eq(std::uint64_t{0}, 500); }, __LINE__, "0", "500"},
      {[] { expect_eq(std::uint64_t{18446744073709551615u}, 120); }, __LINE__, "18446744073709551615", "120"},
      {[] { expect_eq(Number(), some(600)); }, __LINE__, "None", "Some(600)"},
      {[] { expect_eq(some(0), std::nullopt); }, __LINE__, "Some(0)", "None"},
      {[] { expect_eq(Words{"extra work done"}, {"extra", "work", "done"}); }, __LINE__,
       R"(["extra work done"])", R"(["extra", "work", "done"])"},
      {[] { expect_eq(Words{"summary", "text"}, {"text", "summary"}); }, __LINE__,
       R"(["summary", "text"])", R"(["text", "summary"])"},
      {[] { expect_eq(Words{}, {"summary"}); }, __LINE__, "[]", R"(["summary"])"},
  };
  // clang-format on
  for (const Mismatch& m : mismatches) {
    // `right` is indented by one blank and `left` by two, which lines up the colons; the
    // comparison is exact, so the blanks count.
    const std::string message = "assertion `left == right` failed\n  left: " + std::string(m.left) +
                                "\n right: " + std::string(m.right);
    expect_failure(run_probe(m.check), message, here(m.line, call_column(13, "expect_eq")));
  }
}

void only_the_first_failing_check_is_reported() {
  // The first expect_eq throws and leaves the body, so the second is not reached. Since the
  // captured report is compared whole, a second report would show up too.
  const auto probe = run_probe([] {
    expect_eq(std::string("x"), "first");
    expect_eq(std::string("y"), "second");
  });
  expect_failure(probe, "assertion `left == right` failed\n  left: \"x\"\n right: \"first\"",
                 here(__LINE__ - 4, call_column(5, "expect_eq")));
}

// ---- Assertions: flags, patterns and the rejection ----

void flag_assertions_name_the_flag() {
  const auto must_be_true = run_probe([] {
    const bool deferred = false;
    ASSERT(deferred);
  });
  expect_failure(must_be_true, "assertion failed: deferred",
                 here(__LINE__ - 3, macro_column(5, "ASSERT(deferred)")));

  const auto must_be_false = run_probe([] {
    const bool all = true;
    // The negation belongs to the quoted condition, so the message reads `!all` rather than `all`.
    ASSERT(!all);
  });
  expect_failure(must_be_false, "assertion failed: !all",
                 here(__LINE__ - 3, macro_column(5, "ASSERT(!all)")));
}

void pattern_assertions_quote_the_condition() {
  const Commands online_list{Commands::List{true}};
  // The variant matches here and the predicate is what fails, as `online` is true; the later probe
  // fails on the variant itself.
  const auto online = run_probe(
      [&] { ASSERT(matches<Commands::List>(online_list, [](auto& list) { return !list.online; })); });
  // Must repeat the condition above character for character: it gives both the expected message
  // and, through its length, the closing parenthesis's column.
  const std::string_view condition =
      "matches<Commands::List>(online_list, [](auto& list) { return !list.online; })";
  expect_failure(online, "assertion failed: " + std::string(condition),
                 here(__LINE__ - 4, macro_column(13, "ASSERT(" + std::string(condition) + ")")));

  const Commands whoami{Commands::Whoami{}};
  const auto other_variant = run_probe([&] { ASSERT(matches<Commands::GsdSetup>(whoami)); });
  expect_failure(other_variant, "assertion failed: matches<Commands::GsdSetup>(whoami)",
                 here(__LINE__ - 2, macro_column(46, "ASSERT(matches<Commands::GsdSetup>(whoami))")));
}

void a_pattern_without_a_command_fails_on_the_empty_optional() {
  const Cli cli;
  // value() throws while the condition is being evaluated, so its message appears instead of an
  // assertion's. The call is written in a macro argument, however, so its position follows
  // macro_column and not call_column.
  const auto probe = run_probe([&] { ASSERT(matches<Commands::GsdSetup>(value(cli.command))); });
  expect_failure(
      probe, "called `value()` on an empty optional",
      here(__LINE__ - 3, macro_column(38, "ASSERT(matches<Commands::GsdSetup>(value(cli.command)))")));
}

void the_rejection_fails_with_its_own_message() {
  const ParseResult parsed = Cli{};  // a successful parse that chose no command
  const auto probe = run_probe([&] {
    // The text given to require() is expected back verbatim, without a prefix.
    require(std::holds_alternative<ParseError>(parsed), "unknown subcommand 'foobar' should fail to parse");
  });
  expect_failure(probe, "unknown subcommand 'foobar' should fail to parse",
                 here(__LINE__ - 3, call_column(5, "require")));
}

// ---- Parsing ----

void parse_argv_hands_the_words_over_unchanged() {
  // Blanks, quotes and a backslash in one word would reveal any splitting or unescaping on the way
  // to the parser.
  const ParseResult parsed = parse_argv({"tovra", "setup", "a \"b\" \\ c", "wait"});
  // The inner value() takes the Cli out of the result, the outer one the command out of its
  // optional. `command` refers into `parsed`, which therefore stays a named local.
  const Commands& command = value(value(parsed).command);
  const auto& [id, mode] = expect_variant<Commands::Setup>(command, "expected Setup, got ");
  expect_eq(id, "a \"b\" \\ c");
  expect_eq(mode, "wait");
}

// Lists the tests by name in alphabetical order. A new test function has to be added here by hand
// to be handed to run_registry.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("a_matching_variant_hands_out_its_fields", a_matching_variant_hands_out_its_fields),
    testrun::test_case("a_missing_command_fails_on_the_empty_optional",
                       a_missing_command_fails_on_the_empty_optional),
    testrun::test_case("a_parse_error_fails_with_its_rendering", a_parse_error_fails_with_its_rendering),
    testrun::test_case("a_pattern_without_a_command_fails_on_the_empty_optional",
                       a_pattern_without_a_command_fails_on_the_empty_optional),
    testrun::test_case("field_mismatches_render_both_sides", field_mismatches_render_both_sides),
    testrun::test_case("flag_assertions_name_the_flag", flag_assertions_name_the_flag),
    testrun::test_case("only_the_first_failing_check_is_reported", only_the_first_failing_check_is_reported),
    testrun::test_case("parse_argv_hands_the_words_over_unchanged",
                       parse_argv_hands_the_words_over_unchanged),
    testrun::test_case("pattern_assertions_quote_the_condition", pattern_assertions_quote_the_condition),
    testrun::test_case("the_rejection_fails_with_its_own_message", the_rejection_fails_with_its_own_message),
    testrun::test_case("the_suite_source_is_named_by_its_source_path",
                       the_suite_source_is_named_by_its_source_path),
    testrun::test_case("variant_mismatches_render_the_whole_command",
                       variant_mismatches_render_the_whole_command),
};

}  // namespace

int main() { testrun::run_registry(registry); }
