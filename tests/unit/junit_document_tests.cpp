// Tests of the JUnit document that a file receives (XML_OUTPUT_FILE): its exact text,
// its class names and failure messages, and what outside readers (xmllint against
// the schema, Debian's junitparser) read from it.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/recording_output.h"
#include "support/report_fixtures.h"
#include "support/shell_command.h"
#include "testrun/check/check.h"
#include "testrun/reports/junit_document.h"
#include "testrun/run/entry.h"

namespace {

using namespace std::chrono_literals;
using testrun::check;
using testrun::check_eq;
using testrun::FinishedTest;
using testrun::JunitDocumentReport;
using testrun::JunitRunFacts;
using testrun::RunSummary;
using testrun::TestDescriptor;
using testsupport::named;
using testsupport::RecordingOutput;
namespace outcome = testrun::outcome;

// The fixed host name and timestamp let whole documents be compared as exact text. The last
// member, the shard, is left unset, so documents built from these facts carry no shard properties;
// tests that need other facts change a copy.
const JunitRunFacts facts{"prog", "builder", "2024-02-29T23:59:58", std::nullopt};

// Leaving out `output` stands for a test that printed nothing, and such a test gets no system-out
// element in the expected documents, whether it failed ("judged") or output was asked for
// ("silent").
FinishedTest ran(const TestDescriptor& d, const testrun::TestOutcome& result,
                 std::chrono::nanoseconds run_time, std::string_view output = "") {
  FinishedTest f;
  f.descriptor = d;
  f.outcome = result;
  f.output = output;
  f.run_time = run_time;
  return f;
}

// The document of a run whose tests start in the order given and finish in the
// order of `finish_order` (indexes into `tests`).
std::string document_for(const std::vector<FinishedTest>& tests, const std::vector<std::size_t>& finish_order,
                         const RunSummary& summary, const JunitRunFacts& run_facts,
                         std::optional<std::uint64_t> seed = std::nullopt) {
  RecordingOutput output;
  JunitDocumentReport report(output, run_facts);
  // The listing callbacks run before run_started, and the emptiness check further down covers them
  // too: a stray byte here would otherwise end up in front of the XML declaration.
  check(report.listing_started().ok() && report.listing_finished({}).ok(), "listing writes nothing");
  check(report.run_started(tests.size(), seed).ok(), "run_started");
  for (const FinishedTest& test : tests) check(report.test_started(test.descriptor).ok(), "test_started");
  // Finishing in a separate order shows that the report matches each result to the test that
  // started, instead of appending results as they arrive. Callers list every index once.
  for (std::size_t index : finish_order)
    check(report.test_finished(tests[index], summary).ok(), "test_finished");
  // Nothing may be written before run_finished, because the opening elements carry counts and
  // times that are known only once the run has ended.
  check_eq(output.text(), std::string());
  // The report's answer has to be true exactly when the summary counts no failures, so
  // `summary.failed` must agree with the outcomes in `tests`.
  check(testsupport::answer(report.run_finished(summary)) == (summary.failed == 0), "run_finished answers");
  return output.text();
}

// Callers pass the number of failing outcomes in their own test list. The fixed exec_time of
// 2.345678901 s appears as the run's time="2.346", which pins rounding to three decimals where
// cutting off would give 2.345.
RunSummary counted(std::uint64_t failed, bool show_output = false) {
  RunSummary summary;
  summary.failed = failed;
  summary.show_output = show_output;
  summary.exec_time = 2345678901ns;
  return summary;
}

// One test of every kind of outcome, finished in another order than started.
std::string one_of_each() {
  // The two ignored tests differ only in having a reason: the first is reported as skipped with
  // "not today", the second falls back to the message "ignored".
  TestDescriptor ignored = testsupport::ignored_because("net::later", "not today");
  TestDescriptor plain_ignored = named("plain_ignored");
  plain_ignored.ignore = true;
  testrun::BenchSamples samples;
  samples.sum = 5;
  // The times exercise rounding to six decimals: 1500ns is 0.0000015 s and becomes 0.000002,
  // 1234567890ns becomes 1.234568, and 999999ns carries over to 0.001000. The output of "quiet"
  // must be absent from the document, since the test passes and output is not shown; the failing
  // tests' output is carried regardless.
  const std::vector<FinishedTest> tests = {
      ran(named("quiet"), outcome::Ok{}, 1500ns, "not carried\n"),
      ran(named("net::http::get"), outcome::Failed{}, 1234567890ns,
          "before\n\nthread 'net::http::get' (7) panicked at a.cpp:1:2:\nboom\n  left: 1\nnote: more\n"),
      ran(named("judged"), outcome::FailedWithMessage{"expected \"x\"\nfound <y>"}, 0ns),
      ran(named("slow"), outcome::TimeLimitExceeded{}, 61s, "late\n"),
      ran(ignored, outcome::Ignored{}, 0ns),
      ran(plain_ignored, outcome::Ignored{}, 0ns),
      ran(testsupport::benchmark("speed"), outcome::Measured{samples}, 999999ns),
  };
  // "slow" (index 3) finishes first, yet stands fourth in the expected document, because test
  // cases follow the start order. The 3 counts the Failed, FailedWithMessage and TimeLimitExceeded
  // outcomes, and the seed 42 becomes the shuffle_seed property.
  return document_for(tests, {3, 0, 1, 2, 6, 4, 5}, counted(3), facts, 42);
}

void document_of_every_outcome() {
  // Newlines in messages are written as &#xA; because an XML parser turns a literal newline in an
  // attribute into a space. References are not recognised inside CDATA, so each output line gets a
  // section of its own with the reference between sections; output that ends in a newline
  // therefore closes with an empty section. The message of "net::http::get" stops before its
  // "note:" line, while system-out keeps the full text.
  check_eq(one_of_each(), std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="prog" tests="7" failures="3" errors="0" time="2.346">
  <testsuite name="prog" tests="7" failures="3" errors="0" skipped="2" time="2.346" timestamp="2024-02-29T23:59:58" hostname="builder">
    <properties>
      <property name="shuffle_seed" value="42"/>
    </properties>
    <testcase classname="prog" name="quiet" time="0.000002"/>
    <testcase classname="prog.net::http" name="net::http::get" time="1.234568">
      <failure message="boom&#xA;  left: 1" type="assert"/>
      <system-out><![CDATA[before]]>&#xA;&#xA;<![CDATA[thread 'net::http::get' (7) panicked at a.cpp:1:2:]]>&#xA;<![CDATA[boom]]>&#xA;<![CDATA[  left: 1]]>&#xA;<![CDATA[note: more]]>&#xA;<![CDATA[]]></system-out>
    </testcase>
    <testcase classname="prog" name="judged" time="0.000000">
      <failure message="expected &quot;x&quot;&#xA;found &lt;y&gt;" type="assert"/>
    </testcase>
    <testcase classname="prog" name="slow" time="61.000000">
      <failure message="time limit exceeded" type="timeout"/>
      <system-out><![CDATA[late]]>&#xA;<![CDATA[]]></system-out>
    </testcase>
    <testcase classname="prog.net" name="net::later" time="0.000000">
      <skipped message="not today"/>
    </testcase>
    <testcase classname="prog" name="plain_ignored" time="0.000000">
      <skipped message="ignored"/>
    </testcase>
    <testcase classname="prog" name="speed" time="0.001000"/>
  </testsuite>
</testsuites>
)"));
}

// A passing test's output is carried only on request; a shard is among the properties.
void document_with_shown_output_and_shard() {
  JunitRunFacts sharded = facts;
  sharded.shard = JunitRunFacts::Shard{1, 3};
  // The text "]]>" would end a CDATA section early, so it has to be split over two: the first
  // holds "]]" and the second ">". A parser joins them back to the original text. "silent" shows
  // that empty output adds no element even when output is requested.
  const std::vector<FinishedTest> tests = {ran(named("chatty"), outcome::Ok{}, 0ns, "]]>\n"),
                                           ran(named("silent"), outcome::Ok{}, 0ns)};
  check_eq(document_for(tests, {0, 1}, counted(0, true), sharded),
           std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="prog" tests="2" failures="0" errors="0" time="2.346">
  <testsuite name="prog" tests="2" failures="0" errors="0" skipped="0" time="2.346" timestamp="2024-02-29T23:59:58" hostname="builder">
    <properties>
      <property name="shard_index" value="1"/>
      <property name="total_shards" value="3"/>
    </properties>
    <testcase classname="prog" name="chatty" time="0.000000">
      <system-out><![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[]]></system-out>
    </testcase>
    <testcase classname="prog" name="silent" time="0.000000"/>
  </testsuite>
</testsuites>
)"));
}

// With neither seed nor shard the properties element is left out altogether, not written empty.
// The suite itself stays, with zero counts and the run's time.
void empty_run_has_no_testcase_and_no_properties() {
  check_eq(document_for({}, {}, counted(0), facts), std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="prog" tests="0" failures="0" errors="0" time="2.346">
  <testsuite name="prog" tests="0" failures="0" errors="0" skipped="0" time="2.346" timestamp="2024-02-29T23:59:58" hostname="builder">
  </testsuite>
</testsuites>
)"));
}

// A grouping by the part of a name before its first '.': "Suite.Test" is test "Test"
// of suite and class "Suite"; a name without one is a suite of its own.
testrun::JunitPlace by_first_dot(const TestDescriptor& d) {
  // Only the first dot splits: "math::Sum.Small" gives suite and class "math::Sum" and test
  // "Small", and any later dot would stay in the test's name. "plain" has no dot and fills all
  // three members.
  const std::string name(d.name);
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return {name, name, name};
  return {name.substr(0, dot), name.substr(0, dot), name.substr(dot + 1)};
}

// The grouped document of tests started in the order given, finished in reverse.
std::string grouped_document(const std::vector<FinishedTest>& tests, const RunSummary& summary,
                             std::optional<std::uint64_t> seed = std::nullopt) {
  // Unlike document_for, this makes no listing calls, so the report must also work when
  // run_started is its first callback.
  RecordingOutput output;
  JunitDocumentReport report(output, facts, by_first_dot);
  check(report.run_started(tests.size(), seed).ok(), "run_started");
  for (const FinishedTest& test : tests) check(report.test_started(test.descriptor).ok(), "test_started");
  // The index is unsigned, so it is compared with zero before being decremented; this reaches
  // index 0 without wrapping around, and an empty list skips the body.
  for (std::size_t i = tests.size(); i-- > 0;)
    check(report.test_finished(tests[i], summary).ok(), "test_finished");
  check(testsupport::answer(report.run_finished(summary)) == (summary.failed == 0), "run_finished answers");
  return output.text();
}

// The groups are interleaved on purpose of the grouping check: "io" starts between two tests of
// "math::Sum", so a report that opened a new suite whenever the group changed would give too many
// suites. Two outcomes fail, which is why callers pass counted(2).
std::vector<FinishedTest> tests_of_three_suites() {
  TestDescriptor skipped = testsupport::ignored_because("math::Sum.Later", "not today");
  return {
      ran(named("math::Sum.Small"), outcome::Ok{}, 1500us),
      ran(named("io.Reads"), outcome::FailedWithMessage{"no file"}, 2s),
      ran(named("math::Sum.Large"), outcome::Failed{}, 250ms, "out\n"),
      ran(skipped, outcome::Ignored{}, 0ns),
      ran(named("plain"), outcome::Ok{}, 3ms),
      ran(named("io.Writes"), outcome::Ok{}, 500ms),
  };
}

// One suite per group, in the order their first tests started, each with its own
// counts and the sum of its tests' times; the run's facts in every suite.
void grouped_document_has_a_suite_per_group() {
  // Suite times are summed before rounding: 1.5 ms + 250 ms + 0 is 0.2515 s, written 0.252. The
  // outer time still comes from the summary, so the suites need not add up to it; "io" alone has
  // 2.500 against 2.346. Class names here come from the grouping function and carry no "prog"
  // prefix.
  check_eq(grouped_document(tests_of_three_suites(), counted(2), 7),
           std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="prog" tests="6" failures="2" errors="0" time="2.346">
  <testsuite name="math::Sum" tests="3" failures="1" errors="0" skipped="1" time="0.252" timestamp="2024-02-29T23:59:58" hostname="builder">
    <properties>
      <property name="shuffle_seed" value="7"/>
    </properties>
    <testcase classname="math::Sum" name="Small" time="0.001500"/>
    <testcase classname="math::Sum" name="Large" time="0.250000">
      <failure message="test failed" type="assert"/>
      <system-out><![CDATA[out]]>&#xA;<![CDATA[]]></system-out>
    </testcase>
    <testcase classname="math::Sum" name="Later" time="0.000000">
      <skipped message="not today"/>
    </testcase>
  </testsuite>
  <testsuite name="io" tests="2" failures="1" errors="0" skipped="0" time="2.500" timestamp="2024-02-29T23:59:58" hostname="builder">
    <properties>
      <property name="shuffle_seed" value="7"/>
    </properties>
    <testcase classname="io" name="Reads" time="2.000000">
      <failure message="no file" type="assert"/>
    </testcase>
    <testcase classname="io" name="Writes" time="0.500000"/>
  </testsuite>
  <testsuite name="plain" tests="1" failures="0" errors="0" skipped="0" time="0.003" timestamp="2024-02-29T23:59:58" hostname="builder">
    <properties>
      <property name="shuffle_seed" value="7"/>
    </properties>
    <testcase classname="plain" name="plain" time="0.003000"/>
  </testsuite>
</testsuites>
)"));
  // A grouped run with no test keeps one suite named after the program, as an ungrouped one.
  check_eq(grouped_document({}, counted(0)), document_for({}, {}, counted(0), facts));
}

void class_names_group_by_program_and_path() {
  struct Case {
    std::string_view name;
    std::string class_name;
  };
  // The class is the program plus whatever precedes the last "::". In "a:::b" the last "::" starts
  // at index 2, which leaves "a:". "::leading" has nothing before it, so the class is the bare
  // program with no trailing dot.
  const Case cases[] = {
      {"solo", "prog"},      {"a::b", "prog.a"},   {"tests::parse::ask", "prog.tests::parse"},
      {"::leading", "prog"}, {"a:::b", "prog.a:"}, {"trailing::", "prog.trailing"},
  };
  for (const Case& c : cases) check_eq(testrun::junit_class_name("prog", c.name), c.class_name);
}

void failure_messages_from_output() {
  struct Case {
    std::string output;
    std::string message;
  };
  // The message starts on the line after the first "panicked at" header and runs to a blank line,
  // a "note:" line or the end of the output. A second header does not restart it, but stays in the
  // message as text. When no header is found, or nothing follows it, the message falls back to
  // "test failed".
  const Case cases[] = {
      {"", "test failed"},
      {"just output\n", "test failed"},
      {"thread 't' (1) panicked at f.cpp:1:1:\nboom\n", "boom"},
      {"thread 't' (1) panicked at f.cpp:1:1:\nboom", "boom"},
      {"x\nthread 't' (1) panicked at f.cpp:1:1:\none\ntwo\n\nafter\n", "one\ntwo"},
      {"thread 't' (1) panicked at f.cpp:1:1:\nfirst\nthread 't' (1) panicked at g.cpp:2:2:\nsecond\n",
       "first\nthread 't' (1) panicked at g.cpp:2:2:\nsecond"},
      {"thread 't' (1) panicked at f.cpp:1:1:\nnote: only a note\n", "test failed"},
      {"thread 't' (1) panicked at f.cpp:1:1:", "test failed"},
  };
  for (const Case& c : cases) check_eq(testrun::failure_message_from_output(c.output), c.message);
}

// What Debian's junitparser reads from the document: per test, class, name, time
// and result (the result's type and message), and the suite's counts and properties.
void junitparser_reads_the_document_back() {
  // The document goes to the script's standard input and is read as bytes, leaving the decoding to
  // the XML parser. Printing each case through repr keeps it on one line, with newlines shown as
  // escapes.
  const auto read = testsupport::run_command("/usr/bin/python3 -c " + testsupport::shell_quoted(R"(
import sys, junitparser
for suite in junitparser.JUnitXml.fromfile(sys.stdin.buffer):
    print(suite.name, suite.tests, suite.failures, suite.errors, suite.skipped, suite.time, suite.timestamp,
          suite.hostname, [(p.name, p.value) for p in suite.properties()])
    for case in suite:
        print(repr((case.classname, case.name, case.time, [(type(r).__name__, r.type, r.message) for r in case.result],
                    case.system_out)))
)"),
                                             one_of_each());
  // In this raw string \n is a backslash and an "n", just as repr prints it. The output of
  // "net::http::get" comes back as the exact text the test was given, final newline included,
  // which shows that the split into CDATA sections loses nothing. Skipped results have no type,
  // hence None.
  check_eq(read.output, std::string(R"(prog 7 3 0 2 2.346 2024-02-29T23:59:58 builder [('shuffle_seed', '42')]
('prog', 'quiet', 2e-06, [], None)
('prog.net::http', 'net::http::get', 1.234568, [('Failure', 'assert', 'boom\n  left: 1')], "before\n\nthread 'net::http::get' (7) panicked at a.cpp:1:2:\nboom\n  left: 1\nnote: more\n")
('prog', 'judged', 0.0, [('Failure', 'assert', 'expected "x"\nfound <y>')], None)
('prog', 'slow', 61.0, [('Failure', 'timeout', 'time limit exceeded')], 'late\n')
('prog.net', 'net::later', 0.0, [('Skipped', None, 'not today')], None)
('prog', 'plain_ignored', 0.0, [('Skipped', None, 'ignored')], None)
('prog', 'speed', 0.001, [], None)
)"));
  check_eq(read.status, 0);
  // A grouped document is read as its suites, each with its own counts and time.
  const auto suites = testsupport::run_command("/usr/bin/python3 -c " + testsupport::shell_quoted(R"(
import sys, junitparser
for suite in junitparser.JUnitXml.fromfile(sys.stdin.buffer):
    print(suite.name, suite.tests, suite.failures, suite.skipped, suite.time, [(c.classname, c.name) for c in suite])
)"),
                                               grouped_document(tests_of_three_suites(), counted(2)));
  check_eq(
      suites.output,
      std::string(
          R"(math::Sum 3 1 1 0.252 [('math::Sum', 'Small'), ('math::Sum', 'Large'), ('math::Sum', 'Later')]
io 2 1 0 2.5 [('io', 'Reads'), ('io', 'Writes')]
plain 1 0 0 0.003 [('plain', 'plain')]
)"));
  check_eq(suites.status, 0);
}

// The JUnit schema that CI servers read documents with (TOVRA_JUNIT_SCHEMA); where it
// is missing the "schema_" tests fail with a message that CTest reads as "skipped".
std::string schema_path() {
  const char* schema = std::getenv("TOVRA_JUNIT_SCHEMA");
  // An empty variable counts as unset. The code relies on fail not returning: with a null pointer
  // the next check would otherwise build a path from it. Both messages begin with "JUnit schema
  // not found"; keep that wording in step with what CTest looks for.
  if (schema == nullptr || *schema == '\0')
    testrun::fail("JUnit schema not found: TOVRA_JUNIT_SCHEMA is not set");
  if (!std::filesystem::is_regular_file(schema))
    testrun::fail("JUnit schema not found at " + std::string(schema));
  return schema;
}

void schema_accepts_the_documents() {
  // Looked up first, so that a missing schema ends the test before any document is built.
  const std::string schema = schema_path();
  // XML 1.0 does not allow the character \x01 even as a reference, and the byte \xff never occurs
  // in UTF-8, so neither can be passed through by escaping alone. Shard index 0, and the seed 0
  // given below, are valid values that must not be mistaken for absent ones.
  JunitRunFacts hostile = facts;
  hostile.program = "a\"b<c>&\x01";
  hostile.hostname = std::string(1, '\xff');
  hostile.shard = JunitRunFacts::Shard{0, 2};
  const std::vector<FinishedTest> tests = {
      ran(named("\x1b[31m\"<&>"), outcome::Failed{}, 1ns, "\x01]]><?\r\n"),
      ran(named("x"), outcome::Ok{}, 0ns)};
  for (const std::string& document : {one_of_each(), document_for({}, {}, counted(0), facts),
                                      document_for(tests, {1, 0}, counted(1, true), hostile, 0),
                                      grouped_document(tests_of_three_suites(), counted(2), 7)}) {
    // The final "-" makes xmllint read the document from standard input, and --noout stops it from
    // echoing the parsed document, so the output holds its messages.
    const auto validated = testsupport::run_command(
        "xmllint --noout --schema " + testsupport::shell_quoted(schema) + " -", document);
    if (validated.status != 0) testrun::fail("not valid:\n" + validated.output + "\n" + document);
  }
}

// The facts of a real run: the host's name as the system gives it, the local time in
// the schema's form.
void facts_of_a_run_now() {
  const JunitRunFacts now = testrun::junit_run_facts_now("p", JunitRunFacts::Shard{2, 5});
  check_eq(now.program, std::string("p"));
  // gethostname need not terminate a name that it cuts short. The zeroed buffer and the size
  // reduced by one keep a terminator in the last byte in every case.
  char host[256] = {};
  check(::gethostname(host, sizeof host - 1) == 0, "gethostname");
  check_eq(now.hostname, std::string(host));
  check_eq(now.timestamp.size(), std::size_t{19});
  // Each "d" stands for one digit, and the other characters must match exactly. Only the shape is
  // checked, since the value depends on the clock; a month of 99 would pass.
  const std::string shape = "dddd-dd-ddTdd:dd:dd";
  // The second bound keeps the index inside a timestamp that is shorter than the shape.
  for (std::size_t i = 0; i < shape.size() && i < now.timestamp.size(); ++i) {
    const bool digit = now.timestamp[i] >= '0' && now.timestamp[i] <= '9';
    check(shape[i] == 'd' ? digit : now.timestamp[i] == shape[i], "timestamp shape: " + now.timestamp);
  }
  check(now.shard && now.shard->index == 2 && now.shard->total == 5, "shard kept");
}

// A test function runs only if it is listed here, so a new one must be added by hand. The string
// is the name the test is known by, and the "schema_" prefix in it carries meaning, as described
// at schema_path.
const TestDescriptor registry[] = {
    testrun::test_case("class_names_group_by_program_and_path", class_names_group_by_program_and_path),
    testrun::test_case("document_of_every_outcome", document_of_every_outcome),
    testrun::test_case("document_with_shown_output_and_shard", document_with_shown_output_and_shard),
    testrun::test_case("empty_run_has_no_testcase_and_no_properties",
                       empty_run_has_no_testcase_and_no_properties),
    testrun::test_case("facts_of_a_run_now", facts_of_a_run_now),
    testrun::test_case("grouped_document_has_a_suite_per_group", grouped_document_has_a_suite_per_group),
    testrun::test_case("failure_messages_from_output", failure_messages_from_output),
    testrun::test_case("junitparser_reads_the_document_back", junitparser_reads_the_document_back),
    testrun::test_case("schema_accepts_the_documents", schema_accepts_the_documents),
};

}  // namespace

// main has no return statement and would yield 0 if run_registry came back, so a failing exit
// status has to be set from within that call.
int main() { testrun::run_registry(registry); }
