// Tests of the parts of process isolation and hard time-outs that are clearer as
// units: reading the two settings, the result frame a test process hands back (a
// failure too long for it included), how a test process's end is judged, how much
// of its output is kept, the thread count that decides how it starts, and the table
// of modes beside the setting that chooses one.
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/isolation/bounded_output.h"
#include "testrun/isolation/process_judgement.h"
#include "testrun/options/isolation_settings.h"
#include "testrun/process/child_result.h"
#include "testrun/process/thread_count.h"
#include "testrun/run/entry.h"
#include "testrun/run/launch_modes.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testrun::check;
using testrun::check_eq;

using Settings = std::map<std::string, std::string>;

// Stands in for the real environment, so the cases neither depend on nor change the variables of
// the running process. The lookup owns its map, which lets it outlive the argument. A name that is
// not in the map gives nullopt, which differs from a variable set to the empty string.
testrun::EnvLookup environment(Settings settings) {
  return [settings = std::move(settings)](std::string_view name) -> std::optional<std::string> {
    const auto found = settings.find(std::string(name));
    if (found == settings.end()) return std::nullopt;
    return found->second;
  };
}

// The settings read in one line: "<mode> <timeout ns> <shown>" or "fatal: <message>".
std::string read(const Settings& settings) {
  // Reading gives either a fatal error or the settings, never both. The error is looked for first,
  // because std::get below would throw if the settings were absent.
  auto read = testrun::read_isolation_settings(environment(settings));
  if (auto* fatal = std::get_if<testrun::FatalSettingError>(&read)) return "fatal: " + fatal->message;
  const auto& isolation = std::get<testrun::IsolationSettings>(read);
  std::string line = isolation.isolation == testrun::Isolation::Process  ? "process"
                     : isolation.isolation == testrun::Isolation::Worker ? "worker"
                                                                         : "thread";
  // Spawning adds a word, while forking adds nothing, so cases that leave the setting out and
  // cases that choose fork give the same line.
  if (isolation.process_start == testrun::ProcessStart::Spawn) line += " spawned";
  // Without a time-out the line ends here. Otherwise it carries both the limit in nanoseconds and
  // the message, since the two can differ in precision.
  if (isolation.timeout) {
    line += ' ';
    line += std::to_string(isolation.timeout->limit.count());
    line += ' ';
    line += isolation.timeout->failure_message();
  }
  return line;
}

// Each pair holds the environment and the line expected from read. The cases cover defaults, exact
// spelling, the limits of the time-out, and which setting is reported when two are wrong.
void settings_choose_mode_and_timeout_or_fail() {
  const std::string timeout_error =
      "fatal: TESTRUN_TIMEOUT is `{}`, should be a positive number of seconds (at most 86400).";
  // Puts the refused value into the message exactly as it was given. The template is copied first
  // because replace changes the string it works on.
  auto timeout_fatal = [&](const std::string& value) {
    std::string text = timeout_error;
    return text.replace(text.find("{}"), 2, value);
  };
  // The limit counts nanoseconds: "2.50" gives 2.5 * 10^9 = 2500000000, and the message drops the
  // trailing zero. Digits past the ninth are cut from the limit but stay in the message, as
  // 86399.9999999999 shows. A value that comes to less than one nanosecond is refused like zero. A
  // variable that is set but empty is an error, not the default.
  const std::vector<std::pair<Settings, std::string>> cases = {
      {{}, "thread"},
      {{{"TESTRUN_ISOLATION", "thread"}}, "thread"},
      {{{"TESTRUN_ISOLATION", "process"}}, "process"},
      {{{"TESTRUN_ISOLATION", "worker"}}, "worker"},
      {{{"TESTRUN_ISOLATION", "Worker"}},
       "fatal: TESTRUN_ISOLATION is `Worker`, should be `thread`, `process` or `worker`."},
      {{{"TESTRUN_ISOLATION", "workers"}},
       "fatal: TESTRUN_ISOLATION is `workers`, should be `thread`, `process` or `worker`."},
      {{{"TESTRUN_ISOLATION", "Process"}},
       "fatal: TESTRUN_ISOLATION is `Process`, should be `thread`, `process` or `worker`."},
      {{{"TESTRUN_ISOLATION", ""}},
       "fatal: TESTRUN_ISOLATION is ``, should be `thread`, `process` or `worker`."},
      {{{"TESTRUN_ISOLATION", "\xff"}},
       "fatal: TESTRUN_ISOLATION is not valid UTF-8, should be `thread`, `process` or `worker`."},
      {{{"TESTRUN_TIMEOUT", "1"}}, "thread 1000000000 timed out after 1 s"},
      {{{"TESTRUN_TIMEOUT", "+007"}}, "thread 7000000000 timed out after 7 s"},
      {{{"TESTRUN_TIMEOUT", "2.50"}}, "thread 2500000000 timed out after 2.5 s"},
      {{{"TESTRUN_TIMEOUT", ".25"}}, "thread 250000000 timed out after 0.25 s"},
      {{{"TESTRUN_TIMEOUT", "3."}}, "thread 3000000000 timed out after 3 s"},
      {{{"TESTRUN_TIMEOUT", "0.0000000001"}}, timeout_fatal("0.0000000001")},  // below a nanosecond
      {{{"TESTRUN_TIMEOUT", "0.000000001"}}, "thread 1 timed out after 0.000000001 s"},
      {{{"TESTRUN_TIMEOUT", "86400"}}, "thread 86400000000000 timed out after 86400 s"},
      {{{"TESTRUN_TIMEOUT", "86400.5"}}, timeout_fatal("86400.5")},
      // The bound is exact, also past the nanoseconds that the limit keeps.
      {{{"TESTRUN_TIMEOUT", "86400.000000000"}}, "thread 86400000000000 timed out after 86400 s"},
      {{{"TESTRUN_TIMEOUT", "86400.0000000001"}}, timeout_fatal("86400.0000000001")},
      {{{"TESTRUN_TIMEOUT", "86399.9999999999"}}, "thread 86399999999999 timed out after 86399.9999999999 s"},
      {{{"TESTRUN_TIMEOUT", "99999999999999999999"}}, timeout_fatal("99999999999999999999")},
      {{{"TESTRUN_TIMEOUT", "0"}}, timeout_fatal("0")},
      {{{"TESTRUN_TIMEOUT", "0.0"}}, timeout_fatal("0.0")},
      {{{"TESTRUN_TIMEOUT", ""}}, timeout_fatal("")},
      {{{"TESTRUN_TIMEOUT", "."}}, timeout_fatal(".")},
      {{{"TESTRUN_TIMEOUT", "+"}}, timeout_fatal("+")},
      {{{"TESTRUN_TIMEOUT", "-1"}}, timeout_fatal("-1")},
      {{{"TESTRUN_TIMEOUT", "1e3"}}, timeout_fatal("1e3")},
      {{{"TESTRUN_TIMEOUT", " 1"}}, timeout_fatal(" 1")},
      {{{"TESTRUN_TIMEOUT", "1.2.3"}}, timeout_fatal("1.2.3")},
      {{{"TESTRUN_ISOLATION", "process"}, {"TESTRUN_TIMEOUT", "10"}},
       "process 10000000000 timed out after 10 s"},
      {{{"TESTRUN_ISOLATION", "worker"}, {"TESTRUN_TIMEOUT", "0.5"}},
       "worker 500000000 timed out after 0.5 s"},
      // The mode is checked first.
      {{{"TESTRUN_ISOLATION", "x"}, {"TESTRUN_TIMEOUT", "x"}},
       "fatal: TESTRUN_ISOLATION is `x`, should be `thread`, `process` or `worker`."},
      // How test processes start: forked (the default) or spawned from the program file.
      {{{"TESTRUN_ISOLATION", "process"}, {"TESTRUN_PROCESS_START", "fork"}}, "process"},
      {{{"TESTRUN_ISOLATION", "process"}, {"TESTRUN_PROCESS_START", "spawn"}}, "process spawned"},
      {{{"TESTRUN_PROCESS_START", "spawn"}}, "thread spawned"},
      {{{"TESTRUN_ISOLATION", "worker"}, {"TESTRUN_PROCESS_START", "spawn"}}, "worker spawned"},
      {{{"TESTRUN_PROCESS_START", "Spawn"}},
       "fatal: TESTRUN_PROCESS_START is `Spawn`, should be `fork` or `spawn`."},
      {{{"TESTRUN_PROCESS_START", ""}}, "fatal: TESTRUN_PROCESS_START is ``, should be `fork` or `spawn`."},
      {{{"TESTRUN_PROCESS_START", "exec"}},
       "fatal: TESTRUN_PROCESS_START is `exec`, should be `fork` or `spawn`."},
      {{{"TESTRUN_PROCESS_START", "\xff"}},
       "fatal: TESTRUN_PROCESS_START is not valid UTF-8, should be `fork` or `spawn`."},
      // The time-out is checked before it.
      {{{"TESTRUN_TIMEOUT", "x"}, {"TESTRUN_PROCESS_START", "x"}}, timeout_fatal("x")},
  };
  for (const auto& [settings, expected] : cases) check_eq(read(settings), expected);
}

// Builds the result of a failed test. A missing text stands for a thrown value that offers none,
// such as an int, and is not the same as an empty text.
testrun::ChildResult failed_with(std::optional<std::string> text, std::string type_name) {
  testrun::ChildResult result;
  result.failure = testrun::CaughtFailure{std::move(text), std::move(type_name)};
  return result;
}

// Every result reads back as written; the frame's bytes are fixed.
void child_results_read_back_as_written() {
  testrun::ChildResult passed;
  passed.exec_time = 1234ns;
  // After the header line each field is its length, a colon and its bytes: "6:passed", "4:1234"
  // for the nanoseconds, two empty fields "0:" for the text and the type name, and "1:0" for the
  // unset backtrace hint.
  check_eq(testrun::encode_child_result(passed), std::string("testrun-result 1\n6:passed4:12340:0:1:0"));
  // The text holds line ends, quotes, a NUL and something that looks like a field header. Only a
  // reader that trusts the lengths, and does not search for separators, gets it back whole. The s
  // suffix keeps the bytes after the NUL.
  testrun::ChildResult with_text = failed_with("line one\nline \"two\"\0:9:"s, "testrun::TestFailure");
  with_text.wrote_backtrace_hint = true;
  // No text and an empty text both have zero bytes to write, so the frame has to tell them apart
  // by its first field.
  testrun::ChildResult without_text = failed_with(std::nullopt, "int");
  testrun::ChildResult empty_text = failed_with("", "std::string");
  // The fields are compared one by one, and the failure is looked into only if there was one,
  // since a passed result has neither text nor type name.
  for (const testrun::ChildResult& result : {passed, with_text, without_text, empty_text}) {
    const auto back = testrun::decode_child_result(testrun::encode_child_result(result));
    check(back.has_value(), "the frame decodes");
    check_eq(back->exec_time.count(), result.exec_time.count());
    check_eq(back->wrote_backtrace_hint, result.wrote_backtrace_hint);
    check_eq(back->failure.has_value(), result.failure.has_value());
    if (result.failure) {
      check_eq(back->failure->text, result.failure->text);
      check_eq(back->failure->type_name, result.failure->type_name);
    }
  }
}

// A frame cut short, padded or wrong in any field is no result.
void damaged_child_results_are_refused() {
  // A failed result is used because its text and type name are filled, which gives the cuts below
  // more places to fall.
  const std::string good = testrun::encode_child_result(failed_with("boom", "std::string"));
  // Each entry breaks one rule: the header, bytes after the end, a last field cut off, an unknown
  // outcome, a time that is negative, empty or not a number, a failure text on a result that must
  // not have one, a hint other than 0 or 1, a signed length, and a length too large for 64 bits.
  std::vector<std::string> damaged = {
      "",
      "testrun-result 2\n6:passed1:00:0:1:0",
      "testrun-result 1\n6:passed1:00:0:1:0trailing",
      "testrun-result 1\n6:passed1:00:0:",
      "testrun-result 1\n6:paused1:00:0:1:0",
      "testrun-result 1\n6:passed2:-10:0:1:0",
      "testrun-result 1\n6:passed0:0:0:1:0",
      "testrun-result 1\n6:passed1:x0:0:1:0",
      "testrun-result 1\n6:passed1:04:boom0:1:0",
      "testrun-result 1\n19:failed-without-text1:04:boom3:int1:0",
      "testrun-result 1\n6:passed1:00:0:1:2",
      "testrun-result 1\n+6:passed1:00:0:1:0",
      "testrun-result 1\n99999999999999999999:passed",
  };
  // Adds every proper prefix of the frame, from the empty one to the one that lacks just the last
  // byte. The whole frame is left out because it must decode.
  for (std::size_t cut = 0; cut < good.size(); ++cut) damaged.push_back(good.substr(0, cut));
  for (const std::string& frame : damaged) {
    check(!testrun::decode_child_result(frame).has_value(), "refused: " + frame);
  }
  // Without this check, a decoder that refused everything would pass the loop above.
  check(testrun::decode_child_result(good).has_value(), "the undamaged frame decodes");
}

// Wait statuses as the system builds them, checked against the macros that read them.
int exited(int status) {
  // The exit status sits in the second byte of a wait status, so 3 becomes 3 * 256 = 768. The
  // macros confirm that layout on the system the test runs on.
  const int wait_status = status << 8;
  check(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == status, "an exit status");
  return wait_status;
}
// For a process ended by a signal, the wait status is the signal number itself as long as the core
// dump bit is not set, so the number is returned unchanged.
int signalled(int signal_number) {
  check(WIFSIGNALED(signal_number) && WTERMSIG(signal_number) == signal_number, "a signal status");
  return signal_number;
}

void process_ends_are_judged() {
  // The other two descriptors are copies that differ only in the failure they expect, so a
  // different verdict can only come from that.
  testrun::TestDescriptor plain;
  plain.name = "plain";
  testrun::TestDescriptor expects_failure = plain;
  expects_failure.expected_failure = testrun::ExpectAnyFailure{};
  testrun::TestDescriptor expects_text = plain;
  expects_text.expected_failure = testrun::ExpectFailureContaining{"needle"};

  // The two seconds matter only in the time limit checks at the end of this test. The cases before
  // them are judged without limits.
  testrun::ChildResult passed;
  passed.exec_time = 2s;
  const testrun::ChildResult failed = failed_with("a needle here", "testrun::TestFailure");

  // The values of an end are, in order, the wait status, the decoded result, whether the result
  // was unreadable, the time-out message, whether the child was lost with its spawner, and whether
  // that happened on a second run too.
  struct Case {
    const testrun::TestDescriptor* descriptor;
    testrun::ProcessEnd end;
    std::string expected;  // outcome index and message
  };
  // Index 0 is a pass, 1 a plain failure and 2 a failure with a message. A time-out message wins
  // over the signal that ended the process and over a lost spawner. A status other than 0
  // overrules a pass that was already reported.
  const std::vector<Case> cases = {
      {&plain, {exited(0), passed, false, std::nullopt}, "0"},
      {&plain, {exited(0), failed, false, std::nullopt}, "1"},
      {&expects_failure, {exited(0), failed, false, std::nullopt}, "0"},
      {&expects_text, {exited(0), failed, false, std::nullopt}, "0"},
      {&expects_failure, {exited(0), passed, false, std::nullopt}, "2 test did not panic as expected"},
      {&plain,
       {signalled(SIGSEGV), std::nullopt, false, std::nullopt},
       "2 test process ended by signal 11 (SIGSEGV)"},
      {&plain,
       {signalled(SIGABRT), std::nullopt, false, std::nullopt},
       "2 test process ended by signal 6 (SIGABRT)"},
      {&plain,
       {signalled(SIGKILL), std::nullopt, false, std::nullopt},
       "2 test process ended by signal 9 (SIGKILL)"},
      // A crash is never the failure a test expects.
      {&expects_failure,
       {signalled(SIGABRT), std::nullopt, false, std::nullopt},
       "2 test process ended by signal 6 (SIGABRT)"},
      {&expects_failure,
       {exited(3), std::nullopt, false, std::nullopt},
       "2 test process exited with status 3 before reporting a result"},
      {&plain,
       {exited(0), std::nullopt, false, std::nullopt},
       "2 test process exited with status 0 before reporting a result"},
      {&plain,
       {exited(101), passed, false, std::nullopt},
       "2 test process exited with status 101 after reporting a result"},
      {&plain, {exited(0), std::nullopt, true, std::nullopt}, "2 test process reported an unreadable result"},
      {&expects_failure,
       {signalled(SIGTERM), std::nullopt, false, "timed out after 1 s"},
       "2 timed out after 1 s"},
      {&plain, {signalled(SIGKILL), std::nullopt, false, "timed out after 1 s"}, "2 timed out after 1 s"},
      // A child lost with its spawner never passes, whatever it reported.
      {&plain,
       {signalled(SIGKILL), passed, false, std::nullopt, true, false},
       "2 test process lost: the spawner that started it ended or stopped while the test ran"},
      {&expects_failure,
       {signalled(SIGKILL), std::nullopt, false, std::nullopt, true, true},
       "2 test process lost: the spawner that started it ended or stopped while the test ran, also when the "
       "test ran again"},
      {&plain,
       {signalled(SIGKILL), passed, false, "timed out after 1 s", true, false},
       "2 timed out after 1 s"},
  };
  for (const Case& c : cases) {
    const testrun::TestOutcome judged = testrun::judge_test_process(*c.descriptor, c.end, std::nullopt);
    std::string line = std::to_string(judged.index());
    if (const auto* message = std::get_if<testrun::outcome::FailedWithMessage>(&judged)) {
      line += ' ';
      // Anything from " at " onwards is dropped, so the expected texts need not spell it out. A
      // message without it is kept whole, because substr then runs to the end.
      line += message->message.substr(0, message->message.find(" at "));
    }
    check_eq(line, c.expected);
  }

  // Time limits judge the time the test function took, as the child measured it.
  testrun::TimeOptions limits;
  // The limits are enforced only with this flag, and they depend on the kind of test, which is why
  // a unit test is described next.
  limits.ensure_time = true;
  testrun::TestDescriptor unit = plain;
  unit.test_kind = testrun::TestKind::Unit;
  // The child passed and exited cleanly, yet its two seconds turn the verdict into an exceeded
  // limit.
  check(std::holds_alternative<testrun::outcome::TimeLimitExceeded>(
            testrun::judge_test_process(unit, {exited(0), passed, false, std::nullopt}, limits)),
        "two seconds reach a unit test's limit");
  // The same descriptor and limits with a shorter time pass, so the time alone made the difference
  // above.
  testrun::ChildResult quick = passed;
  quick.exec_time = 10ms;
  check(std::holds_alternative<testrun::outcome::Ok>(
            testrun::judge_test_process(unit, {exited(0), quick, false, std::nullopt}, limits)),
        "ten milliseconds stay within it");
}

// A failure text too long for a frame travels cut, with whether the whole text held
// the expected substring, and is judged as the whole text would have been.
void failures_too_long_for_a_frame_travel_cut() {
  testrun::TestDescriptor plain;
  plain.name = "plain";
  testrun::TestDescriptor expects_needle = plain;
  expects_needle.expected_failure = testrun::ExpectFailureContaining{"needle"};
  testrun::TestDescriptor expects_thread = plain;
  expects_thread.expected_failure = testrun::ExpectFailureContaining{"thread"};
  // The first number bounds the failure text and the second the type name, both in bytes. A text
  // of exactly 100 bytes still travels whole, while a type name of 41 is cut.
  const testrun::TravellingLimits limits{100, 40};
  // 100 bytes of filler and 20 of text make 120, which is over the limit. The needle comes after
  // the cut, so it cannot be found in what travels.
  const std::string long_text = std::string(100, 'x') + " a needle at the end";

  struct Case {
    const testrun::TestDescriptor* descriptor;
    std::string text;
    std::string type_name;
    std::string kept_text;
    std::string kept_type_name;
    std::string judged;  // outcome index, and the first line of its message
  };
  // 54 is 100 less 46, the length the note would have with a twenty-digit count, and 120 - 54 = 66
  // bytes are left out. By the same sum a limit of 40 leaves no room for any of the type name, so
  // all 41 bytes go.
  const std::string cut_text = std::string(54, 'x') + "\n[... 66 bytes left out ...]";
  // The first two cases travel with the same cut text but are judged differently, so the verdict
  // cannot come from that text. The fourth sits exactly on the limit and is judged by its whole
  // text.
  const std::vector<Case> cases = {
      {&expects_needle, long_text, "testrun::TestFailure", cut_text, "testrun::TestFailure", "0"},
      {&expects_thread, long_text, "testrun::TestFailure", cut_text, "testrun::TestFailure",
       "2 panic did not contain expected string"},
      {&plain, long_text, "testrun::TestFailure", cut_text, "testrun::TestFailure", "1"},
      {&expects_needle, std::string(100, 'n'), "int", std::string(100, 'n'), "int",
       "2 panic did not contain expected string"},
      {&expects_needle, "a short needle", std::string(41, 't'), "a short needle",
       "\n[... 41 bytes left out ...]", "0"},
  };
  for (const Case& c : cases) {
    testrun::ChildResult result = failed_with(c.text, c.type_name);
    // Fitting has to come before encoding, and it needs the descriptor because the expected
    // substring can be looked for only while the text is still whole. It changes the result in
    // place.
    testrun::fit_child_result_to_frame(result, *c.descriptor, limits);
    const auto back = testrun::decode_child_result(testrun::encode_child_result(result));
    check(back.has_value() && back->failure && back->failure->text, "the frame decodes");
    check_eq(*back->failure->text, c.kept_text);
    check_eq(back->failure->type_name, c.kept_type_name);
    // Only the decoded result is handed on, so the judgement works with what came through the
    // frame and nothing else.
    const testrun::TestOutcome judged =
        testrun::judge_test_process(*c.descriptor, {exited(0), back, false, std::nullopt}, std::nullopt);
    std::string line = std::to_string(judged.index());
    if (const auto* message = std::get_if<testrun::outcome::FailedWithMessage>(&judged)) {
      line += ' ';
      // The rest of the message is left out of the comparison. A message of a single line is kept
      // whole.
      line += message->message.substr(0, message->message.find('\n'));
    }
    check_eq(line, c.judged);
  }
}

// Output up to the bound is kept whole; past it, whole lines from its start and
// its end, with a note of how many bytes were left out between them.
void output_is_kept_within_its_bound() {
  struct Case {
    std::vector<std::string> writes;
    std::size_t head;
    std::size_t tail;
    std::string kept;
  };
  // With 8 and 8 the bound is 16 bytes, which the third case fills exactly. In the line cut case,
  // the first 8 of 24 bytes end inside the b line and the last 8 begin inside the c line, so both
  // lines go and 24 - 6 - 6 = 12 bytes are left out. The note gets a line end in front only when
  // the kept start does not end with one.
  const std::vector<Case> cases = {
      {{}, 8, 8, ""},
      {{"short\n"}, 8, 8, "short\n"},
      {{"0123456789", "abcdef"}, 8, 8, "0123456789abcdef"},
      {{"aaa\nbbb\nccc\nddd\neee\n"}, 8, 8, "aaa\nbbb\n[... 4 bytes left out ...]\nddd\neee\n"},
      // Written a byte at a time, the same.
      {{"a", "a",  "a", "\n", "b", "b",  "b", "\n", "c", "c",
        "c", "\n", "d", "d",  "d", "\n", "e", "e",  "e", "\n"},
       8,
       8,
       "aaa\nbbb\n[... 4 bytes left out ...]\nddd\neee\n"},
      // Lines cut at either end are left out whole.
      {{"aaaaa\nbbbbb\nccccc\nddddd\n"}, 8, 8, "aaaaa\n[... 12 bytes left out ...]\nddddd\n"},
      // Without line ends, the bytes are cut where they fall.
      {{std::string(30, 'x')}, 4, 4, "xxxx\n[... 22 bytes left out ...]\nxxxx"},
      {{"head", std::string(100, 'y'), "tail"}, 4, 4, "head\n[... 100 bytes left out ...]\ntail"},
      {{"one\n", std::string(50, 'z') + "\nlast\n"}, 4, 8, "one\n[... 51 bytes left out ...]\nlast\n"},
  };
  for (const Case& c : cases) {
    // The output takes the bytes in the same pieces as a process might write them, so the result
    // must not depend on where one write ends and the next begins.
    testrun::BoundedOutput output(c.head, c.tail);
    std::uint64_t written = 0;
    for (const std::string& bytes : c.writes) {
      output.append(bytes);
      written += bytes.size();
    }
    // The size counts everything that was appended, including the bytes that were left out, and
    // not just what is kept.
    check_eq(output.size(), written);
    check_eq(output.take(), c.kept);
  }
}

// The threads of this process, as /proc/self/task lists them.
std::size_t listed_threads() {
  std::size_t count = 0;
  // The system keeps one directory entry for each thread, and the iterator skips the dot entries,
  // so counting the steps is enough.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// The thread count that decides whether a fork lacks threads agrees with the list
// of the process's threads, read while that holds still. Other tests start and end
// threads of their own meanwhile, and one may start and end between two listings
// that agree: a count that differs is read again, and one that never agrees fails.
void threads_of_this_process_are_counted() {
  std::optional<std::size_t> last_counted;
  std::size_t last_listed = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::size_t before = listed_threads();
    const std::optional<std::size_t> counted = testrun::thread_count_of_this_process();
    if (listed_threads() != before) continue;
    if (counted == std::optional<std::size_t>(before)) return;
    last_counted = counted;
    last_listed = before;
  }
  check_eq(last_counted, std::optional<std::size_t>(last_listed));
  testrun::fail("the threads of this process never held still");
}

void signals_are_named() {
  // The numbers are the ones Linux uses on common platforms. Real-time signals have no name here
  // and show just their number, which is computed because SIGRTMIN may be known only at run time.
  const std::vector<std::pair<int, std::string>> cases = {
      {SIGSEGV, "11 (SIGSEGV)"},
      {SIGABRT, "6 (SIGABRT)"},
      {SIGBUS, "7 (SIGBUS)"},
      {SIGFPE, "8 (SIGFPE)"},
      {SIGTERM, "15 (SIGTERM)"},
      {SIGKILL, "9 (SIGKILL)"},
      {SIGRTMIN + 1, std::to_string(SIGRTMIN + 1)},
  };
  for (const auto& [signal_number, expected] : cases)
    check_eq(testrun::signal_description(signal_number), expected);
}

// The table of modes and the isolation setting name the same modes, in the same
// order: each row's name chooses its mode, and the setting's error lists the rows.
void every_mode_row_is_a_value_of_the_setting() {
  std::string listed;
  const auto rows = testrun::launch_modes();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) listed += i + 1 == rows.size() ? " or " : ", ";
    listed += "`"s + rows[i].name + "`";
    auto read = testrun::read_isolation_settings(environment({{"TESTRUN_ISOLATION", rows[i].name}}));
    const auto* settings = std::get_if<testrun::IsolationSettings>(&read);
    check(settings != nullptr && settings->isolation == rows[i].isolation, rows[i].name);
    check_eq(testrun::launch_mode(rows[i].isolation).name, rows[i].name);
    check(rows[i].make != nullptr, rows[i].name);
  }
  check_eq(read({{"TESTRUN_ISOLATION", "none"}}),
           "fatal: TESTRUN_ISOLATION is `none`, should be " + listed + ".");
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("child_results_read_back_as_written", child_results_read_back_as_written),
    testrun::test_case("damaged_child_results_are_refused", damaged_child_results_are_refused),
    testrun::test_case("every_mode_row_is_a_value_of_the_setting", every_mode_row_is_a_value_of_the_setting),
    testrun::test_case("failures_too_long_for_a_frame_travel_cut", failures_too_long_for_a_frame_travel_cut),
    testrun::test_case("output_is_kept_within_its_bound", output_is_kept_within_its_bound),
    testrun::test_case("process_ends_are_judged", process_ends_are_judged),
    testrun::test_case("settings_choose_mode_and_timeout_or_fail", settings_choose_mode_and_timeout_or_fail),
    testrun::test_case("signals_are_named", signals_are_named),
    testrun::test_case("threads_of_this_process_are_counted", threads_of_this_process_are_counted),
};

}  // namespace

// The registry is handed over as an array and has static lifetime, so the descriptors remain valid
// for as long as the runner works with them.
int main() { testrun::run_registry(registry); }
