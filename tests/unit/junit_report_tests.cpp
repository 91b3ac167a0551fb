// Tests of the JUnit XML report and of the XML text forms it uses.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/recording_output.h"
#include "support/report_fixtures.h"
#include "support/shell_command.h"
#include "testrun/check/check.h"
#include "testrun/reports/junit_report.h"
#include "testrun/reports/xml_text.h"
#include "testrun/run/entry.h"

namespace {

using namespace std::chrono_literals;
using testrun::check;
using testrun::check_eq;
using testrun::FinishedTest;
using testrun::JunitReport;
using testrun::RunSummary;
using testrun::TestDescriptor;
using testrun::TestKind;
using testrun::TestOutcome;
using testsupport::finished;
using testsupport::RecordingOutput;
namespace outcome = testrun::outcome;

// No line feed follows the declaration, and the expected documents are plain concatenations of
// this, suite_start, the testcase elements and suite_end. One byte of white space added anywhere
// by the report would therefore fail the exact comparisons.
const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// The only raw line feed of an expected document is this last one. Line feeds inside output are
// expected as character references.
const std::string suite_end = "<system-out/><system-err/></testsuite></testsuites>\n";

// Callers pass string literals or views of them, which last for the whole program, so the
// descriptor may refer to the name without owning it. The default kind leaves a name whole and
// gives the class name "integration".
TestDescriptor descriptor_named(std::string_view name, TestKind kind = TestKind::Integration) {
  TestDescriptor d;
  d.name = name;
  d.test_kind = kind;
  return d;
}

// The arguments come as failures, tests, skipped: suite_start(3, 7, 1) gives failures="3"
// tests="7" skipped="1". The errors count is fixed at 0, and the space before the closing bracket
// is part of the expected bytes.
std::string suite_start(std::uint64_t failures, std::uint64_t tests, std::uint64_t skipped) {
  return R"(<testsuites><testsuite name="test" package="test" id="0" errors="0" failures=")" +
         std::to_string(failures) + R"(" tests=")" + std::to_string(tests) + R"(" skipped=")" +
         std::to_string(skipped) + R"(" >)";
}

// The whole document written for a run of `tests`, counted as `summary` says.
std::string document_for(const std::vector<FinishedTest>& tests, const RunSummary& summary) {
  // Runs the report through its normal order of calls: run_started, one test_finished per test,
  // then run_finished. The same final summary goes to each test_finished call, so its show_output
  // flag is already in force when the first test ends.
  RecordingOutput output;
  JunitReport report(output);
  check(report.run_started(tests.size(), std::nullopt).ok(), "run_started");
  for (const FinishedTest& test : tests) check(report.test_finished(test, summary).ok(), "test_finished");
  const auto answer = report.run_finished(summary);
  // Only the kind of answer is checked, not its value: a run with failures answers false and still
  // writes a whole document.
  check(std::holds_alternative<bool>(answer), "run_finished succeeds");
  return output.text();
}

// The JUnit schema that CI servers read documents with: TOVRA_JUNIT_SCHEMA, which the
// build sets. Only the "schema_" tests use it; where it is missing they fail with a
// message that CTest reads as "skipped".
std::string schema_path() {
  const char* schema = std::getenv("TOVRA_JUNIT_SCHEMA");
  // A variable set to the empty string counts as not set. The null test has to come first because
  // the second one reads through the pointer, and the lines below rely on fail not returning.
  if (schema == nullptr || *schema == '\0')
    testrun::fail("JUnit schema not found: TOVRA_JUNIT_SCHEMA is not set");
  // Without this test a wrong path would surface later as xmllint failing, and check_valid would
  // blame the document with "not valid".
  if (!std::filesystem::is_regular_file(schema))
    testrun::fail("JUnit schema not found at " + std::string(schema));
  return schema;
}

void check_well_formed(const std::string& document) {
  // The document goes in on standard input, which is what the final dash means to xmllint. The
  // --noout option stops it from printing the document back, so the captured output holds only its
  // complaints.
  const auto parsed = testsupport::run_command("xmllint --noout -", document);
  if (parsed.status != 0) testrun::fail("not well-formed:\n" + parsed.output + "\n" + document);
}

void check_valid(const std::string& document) {
  // schema_path runs while the command is being put together, so a missing schema ends the test
  // before xmllint is started. The path comes from the environment and may hold spaces, hence the
  // quoting.
  const auto validated = testsupport::run_command(
      "xmllint --noout --schema " + testsupport::shell_quoted(schema_path()) + " -", document);
  if (validated.status != 0) testrun::fail("not valid:\n" + validated.output + "\n" + document);
}

// The value of an XPath string expression over `document`, as an XML reader sees it.
std::string xpath_string(const std::string& document, const std::string& expression) {
  // XPath expressions are full of brackets, parentheses and slashes that a shell would interpret,
  // so the expression must be quoted to reach xmllint as one argument.
  const auto result =
      testsupport::run_command("xmllint --xpath " + testsupport::shell_quoted(expression) + " -", document);
  if (result.status != 0) testrun::fail("xmllint --xpath failed:\n" + result.output);
  // xmllint ends the value with a line feed of its own.
  if (!result.output.ends_with('\n')) testrun::fail("xmllint --xpath gave no final line feed");
  // Exactly one line feed is cut off, not all trailing ones. A value that itself ends in a line
  // feed, such as the hostile output ending in "z\n", is printed with two and must come back with
  // one.
  return result.output.substr(0, result.output.size() - 1);
}

// ---- text forms ----

void cdata_text_examples() {
  struct Case {
    std::string output;
    std::string text;
  };
  // Each row pins exact bytes. Line feeds and carriage returns leave the CDATA section and become
  // character references; a literal carriage return would be turned into a line feed by an XML
  // reader. The section terminator and the opening of a processing instruction are split over two
  // sections. Empty sections between neighbouring breaks are dropped, but the first and last
  // section stay even when empty, so "\n" gives an empty section on both sides of one reference.
  // The byte 0x7f is allowed in XML and is kept.
  const Case cases[] = {
      {"a\nb", "<![CDATA[a]]>&#xA;<![CDATA[b]]>"},
      {"a\n", "<![CDATA[a]]>&#xA;<![CDATA[]]>"},
      {"x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {"<?xml version=\"1.0\"?>", "<![CDATA[<]]><![CDATA[?xml version=\"1.0\"?>]]>"},
      {"", "<![CDATA[]]>"},
      {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
      {"a\n\n\nb", "<![CDATA[a]]>&#xA;&#xA;&#xA;<![CDATA[b]]>"},
      {"]]>\n<?", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[<]]><![CDATA[?]]>"},
      {"tab\tcr\r", "<![CDATA[tab\tcr]]>&#13;<![CDATA[]]>"},
      {"a\r\nb", "<![CDATA[a]]>&#13;&#xA;<![CDATA[b]]>"},
      {"\rx\r\ry", "<![CDATA[]]>&#13;<![CDATA[x]]>&#13;&#13;<![CDATA[y]]>"},
      {"\n\r", "<![CDATA[]]>&#xA;&#13;<![CDATA[]]>"},
      // Text that looks like an empty section before a line feed is kept.
      {"x<![CDATA[\ny", "<![CDATA[x<![CDATA[]]>&#xA;<![CDATA[y]]>"},
      // Characters XML cannot carry, and invalid UTF-8, become U+FFFD.
      {"a\x01\x1b\x7f\xef\xbf\xbe\xef\xbf\xbf\xff",
       "<![CDATA[a\xef\xbf\xbd\xef\xbf\xbd\x7f\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd]]>"},
  };
  for (const Case& c : cases) check_eq(testrun::cdata_text(c.output), c.text);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text. This matters for the section terminator, whose
  // replacement contains the terminator again: searching from `at` would find it forever. For the
  // same reason `from` must not be empty, since an empty string is found at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The transform as five plain text replacements, for comparison.
std::string five_step_cdata(std::string text) {
  // The terminator has to be split first, because the next two steps insert terminators of their
  // own that must stay intact.
  text = replace_all(text, "]]>", "]]]]><![CDATA[>");
  text = replace_all(text, "<?", "<]]><![CDATA[?");
  text = replace_all(text, "\n", "]]>&#xA;<![CDATA[");
  // Removes the empty sections that neighbouring line feeds leave between them. It runs before the
  // outer wrapping, so an empty first or last section survives. It cannot tell its own sections
  // from the text's: for "x", a literal section opening, "\n", "y" it would delete the opening
  // that came from the text, which is why the comparison below avoids such input.
  text = replace_all(text, "<![CDATA[]]>", "");
  return "<![CDATA[" + text + "]]>";
}

// Compares cdata_text with the plain replacements on 20000 short texts. The alphabet repeats
// brackets and line feeds so that terminators, split openings and runs of breaks turn up often. It
// has no carriage return or control character, because the five steps pass those through unchanged
// while cdata_text does not.
void cdata_text_matches_the_five_replacements() {
  // Over text that cannot itself spell "<![CDATA[", both give the same bytes.
  const std::string alphabet = "ab]]>><<?\n\n";
  // The fixed seed makes the same build draw the same texts on each run, so a difference found
  // once can be found again.
  std::mt19937 random(7);
  // Both bounds of the distribution are inclusive, so the upper one is the last index and not the
  // size.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 14);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // The length is drawn once, when the loop starts. It may be 0, which covers the empty text
    // too.
    for (int n = length(random); n > 0; --n) text += alphabet[pick(random)];
    if (testrun::cdata_text(text) != five_step_cdata(text)) {
      testrun::fail("differs for " + testrun::detail::quoted(text) + ": " + testrun::cdata_text(text) +
                    " vs " + five_step_cdata(text));
    }
  }
}

// Line feed, carriage return and tab must become references in an attribute, since an XML reader
// turns the literal characters into spaces. In the last row the lone lead byte 0xc3 is invalid
// UTF-8 and becomes U+FFFD, while the complete two-byte character before it is kept.
void xml_attribute_escapes_and_replaces() {
  struct Case {
    std::string bytes;
    std::string value;
  };
  const Case cases[] = {
      {"parse_ask", "parse_ask"},
      {"a\"b&c<d>e'f", "a&quot;b&amp;c&lt;d&gt;e&apos;f"},
      {"one\ntwo\r\tthree", "one&#xA;two&#xD;&#x9;three"},
      {"\x01\x1f\x7f", "\xef\xbf\xbd\xef\xbf\xbd\x7f"},
      {"\xc3\xa9\xef\xbf\xbf\xc3", "\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) check_eq(testrun::xml_attribute(c.bytes), c.value);
}

void class_and_test_names_by_kind() {
  struct Case {
    std::string_view name;
    TestKind kind;
    std::string class_name;
    std::string test_name;
  };
  // Unit names are cut at the last "::" met when scanning from the left without overlap, so
  // "a:::b" gives "a" and ":b", not "a:" and "b"; with no separator the class is "crate". Doc
  // names are cut at the first separating dash and trimmed on both sides, with "doc" as the
  // fallback class. Integration and unclassified names are never cut, even where they contain
  // "::".
  const Case cases[] = {
      {"parse_ask", TestKind::Integration, "integration", "parse_ask"},
      {"a::b", TestKind::Integration, "integration", "a::b"},
      {"solo", TestKind::Unit, "crate", "solo"},
      {"tests::parse::ask", TestKind::Unit, "tests::parse", "ask"},
      {"a:::b", TestKind::Unit, "a", ":b"},
      {"src/lib.rs - Thing::make (line 12)", TestKind::Doc, "src/lib.rs", "Thing::make (line 12)"},
      {" \tspaced  -  out \n", TestKind::Doc, "spaced", "out"},
      {"a - b - c", TestKind::Doc, "a", "b - c"},
      {"no separator", TestKind::Doc, "doc", "no separator"},
      {"x::y", TestKind::Unclassified, "unknown", "x::y"},
  };
  for (const Case& c : cases) {
    const testrun::JunitNames names = testrun::junit_names(descriptor_named(c.name, c.kind));
    check_eq(names.class_name, c.class_name);
    check_eq(names.test_name, c.test_name);
  }
}

// ---- the document ----

void only_the_declaration_before_the_end() {
  // The suite element carries the totals, which are known only when the run ends, so the report
  // has to hold back each finished test until run_finished. This test stops before that call.
  RecordingOutput output;
  JunitReport report(output);
  const TestDescriptor t = descriptor_named("t");
  check(report.listing_started().ok() && report.test_listed(t, "test").ok() &&
            report.listing_finished(testrun::ListingCounts{1, 0, 0}).ok(),
        "listing operations");
  // Listing succeeds but writes nothing, not even the declaration.
  check_eq(output.text(), std::string());
  // The second argument is given here, while document_for passes none; the text written is the
  // same.
  check(report.run_started(1, 99).ok(), "run_started");
  check(report.test_started(t).ok() && report.test_running_long(t).ok(), "test events");
  check(report.test_finished(finished(t, outcome::Failed{}, "out"), RunSummary{}).ok(), "test_finished");
  check_eq(output.text(), declaration);
}

std::string empty_run() {
  RunSummary summary;
  // Tests that were filtered out must not show in the document: all three counts are still
  // expected to be 0.
  summary.filtered_out = 43;
  return document_for({}, summary);
}

void empty_run_document() {
  const std::string document = empty_run();
  check_eq(document, declaration + suite_start(0, 0, 0) + suite_end);
  check_well_formed(document);
}

std::string one_of_each_outcome() {
  // The counts are set by hand and are what the suite element shows: failed covers "broken",
  // "judged" and "slow", ignored becomes skipped, and total becomes tests. The passed and measured
  // counts appear nowhere.
  RunSummary summary;
  summary.total = 7;
  summary.passed = 2;
  summary.failed = 3;
  summary.ignored = 1;
  summary.measured = 1;
  testrun::BenchSamples samples;
  // A benchmark's time attribute is this sum, written as it stands. The 1s given to the same test
  // below must not appear.
  samples.sum = 123456.5;
  // The times cover the ways seconds are written: 3141600ns as 0.0031416, 2s as 2 without a
  // fraction, 1500ms as 1.5, and 0 where no time is given. The outputs "hidden" and "not shown"
  // must be left out, the first because the test passed and the second because it ran out of time.
  const std::vector<FinishedTest> tests = {
      finished(descriptor_named("quiet"), outcome::Ok{}, "", 3141600ns),
      finished(descriptor_named("chatty"), outcome::Ok{}, "hidden\n"),
      finished(descriptor_named("broken"), outcome::Failed{}, "a\nb", 2s),
      finished(descriptor_named("judged"), outcome::FailedWithMessage{"expected a failure"}),
      finished(descriptor_named("slow"), outcome::TimeLimitExceeded{}, "not shown\n", 1500ms),
      finished(descriptor_named("skipped"), outcome::Ignored{}),
      finished(descriptor_named("group::speed", TestKind::Unit), outcome::Measured{samples}, "", 1s),
  };
  return document_for(tests, summary);
}

void elements_by_outcome() {
  const std::string document = one_of_each_outcome();
  // The ignored test counts in tests="7" and skipped="1" but has no testcase of its own, so six
  // elements follow. The benchmark's class is "benchmark::" put before its unit class, and its
  // element alone has a space before the closing slash.
  check_eq(
      document,
      declaration + suite_start(3, 7, 1) +
          R"(<testcase classname="integration" name="quiet" time="0.0031416"/>)"
          R"(<testcase classname="integration" name="chatty" time="0"/>)"
          R"(<testcase classname="integration" name="broken" time="2"><failure type="assert"/>)"
          R"(<system-out><![CDATA[a]]>&#xA;<![CDATA[b]]></system-out></testcase>)"
          R"(<testcase classname="integration" name="judged" time="0">)"
          R"(<failure message="expected a failure" type="assert"/></testcase>)"
          R"(<testcase classname="integration" name="slow" time="1.5"><failure type="timeout"/></testcase>)"
          R"(<testcase classname="benchmark::group" name="speed" time="123456.5" />)" +
          suite_end);
  check_well_formed(document);
}

std::string passing_output_shown() {
  RunSummary summary;
  summary.total = 3;
  summary.passed = 2;
  summary.failed = 1;
  // This flag makes the output of passing tests part of the document.
  summary.show_output = true;
  const std::vector<FinishedTest> tests = {
      finished(descriptor_named("chatty"), outcome::Ok{}, "<?xml?>\n"),
      finished(descriptor_named("quiet"), outcome::Ok{}, ""),
      finished(descriptor_named("judged"), outcome::FailedWithMessage{"m"}, "x]]>y\n"),
  };
  return document_for(tests, summary);
}

void passing_output_shown_on_request() {
  const std::string document = passing_output_shown();
  // A passing test with empty output gets no system-out element, even with the flag on. For a
  // failure with a message, the failure element comes before the output.
  check_eq(
      document,
      declaration + suite_start(1, 3, 0) +
          R"(<testcase classname="integration" name="chatty" time="0"><system-out>)"
          R"(<![CDATA[<]]><![CDATA[?xml?>]]>&#xA;<![CDATA[]]></system-out></testcase>)"
          R"(<testcase classname="integration" name="quiet" time="0"/>)"
          R"(<testcase classname="integration" name="judged" time="0"><failure message="m" type="assert"/>)"
          R"(<system-out><![CDATA[x]]]]><![CDATA[>y]]>&#xA;<![CDATA[]]></system-out></testcase>)" +
          suite_end);
  check_well_formed(document);
}

std::string hostile_names_and_output() {
  RunSummary summary;
  summary.total = 2;
  summary.failed = 2;
  // Joins the awkward inputs in one text: markup characters, CR LF, a section terminator, control
  // bytes, an instruction opening, a literal section opening right before a line feed, an invalid
  // byte and doubled carriage returns.
  const std::string output = "line <one> & \"two\"\r\n]]>\x01\x1b<?xml ?>\n\nx<![CDATA[\ny\xff\r\rz\n";
  const std::vector<FinishedTest> tests = {
      finished(descriptor_named("q\"uote&amp<lt>\x02", TestKind::Unit), outcome::Failed{}, output),
      finished(descriptor_named("plain"), outcome::FailedWithMessage{"line 1\nline\t2 \"&<\x03'"}),
  };
  return document_for(tests, summary);
}

void hostile_names_and_output_stay_well_formed() {
  const std::string document = hostile_names_and_output();
  // Here no exact bytes are compared: the document is read back through an XML reader, so the
  // escaping is judged by whether it can be undone.
  check_well_formed(document);
  // A reader gets back the names, message and output (carriage returns included),
  // with U+FFFD for what XML cannot carry.
  const std::string fffd = "\xef\xbf\xbd";
  check_eq(xpath_string(document, "string(//testcase[1]/@name)"), "q\"uote&amp<lt>" + fffd);
  // The name holds no "::", so the whole of it stays the test name and the class falls back to
  // "crate".
  check_eq(xpath_string(document, "string(//testcase[1]/@classname)"), std::string("crate"));
  check_eq(xpath_string(document, "string(//testcase[2]/failure/@message)"),
           "line 1\nline\t2 \"&<" + fffd + "'");
  // The string value of the element joins its CDATA sections and references again, so every split
  // made while writing has to vanish here.
  check_eq(xpath_string(document, "string(//testcase[1]/system-out)"),
           "line <one> & \"two\"\r\n]]>" + fffd + fffd + "<?xml ?>\n\nx<![CDATA[\ny" + fffd + "\r\rz\n");
}

void entries_are_copies_and_the_list_empties() {
  RecordingOutput output;
  JunitReport report(output);
  RunSummary summary;
  summary.total = 1;
  summary.failed = 1;
  check(report.run_started(1, std::nullopt).ok(), "run_started");
  {
    // The inner block changes the test's strings after handing it over and then destroys it. A
    // report that kept a reference or view would write "changed" or read freed memory instead of
    // "kept".
    FinishedTest test = finished(descriptor_named("t"), outcome::FailedWithMessage{"kept"}, "kept");
    check(report.test_finished(test, summary).ok(), "test_finished");
    test.output = "changed";
    std::get<outcome::FailedWithMessage>(test.outcome).message = "changed";
  }
  const auto first = report.run_finished(summary);
  // The answer follows the summary's failed count: 1 gives false here, and 0 gives true below.
  check(!std::get<bool>(first), "a run with a failure does not succeed");
  check_eq(output.text(), declaration + suite_start(1, 1, 0) +
                              R"(<testcase classname="integration" name="t" time="0">)"
                              R"(<failure message="kept" type="assert"/>)"
                              R"(<system-out><![CDATA[kept]]></system-out></testcase>)" +
                              suite_end);
  output.clear();
  summary.failed = 0;
  // A second finish without a new run_started shows that the entries were released: no testcase
  // and no declaration is written. The suite still says tests="1", because the counts come from
  // the summary and not from the list.
  const auto second = report.run_finished(summary);
  check(std::get<bool>(second), "no failures, success");
  check_eq(output.text(), suite_start(0, 1, 0) + suite_end);
}

void keeps_only_the_output_the_document_carries() {
  struct Case {
    TestOutcome outcome;
    bool show_output;
    std::size_t kept;
  };
  // Output is kept for both kinds of failure regardless of the flag, and for a pass only when it
  // is to be shown. Time limits, ignored tests and benchmarks keep none even with the flag on. The
  // 6 is the length of "output".
  const Case cases[] = {
      {outcome::Ok{}, false, 0},
      {outcome::Ok{}, true, 6},
      {outcome::Failed{}, false, 6},
      {outcome::FailedWithMessage{"m"}, false, 6},
      {outcome::TimeLimitExceeded{}, true, 0},
      {outcome::Ignored{}, true, 0},
      {outcome::Measured{}, true, 0},
  };
  for (const Case& c : cases) {
    RecordingOutput output;
    JunitReport report(output);
    RunSummary summary;
    summary.show_output = c.show_output;
    // The flag is read from the summary given with the test, so the choice to keep or drop the
    // bytes is visible right after this call, without finishing the run.
    check(report.test_finished(finished(descriptor_named("t"), c.outcome, "output"), summary).ok(),
          "test_finished");
    // Both sides carry the outcome's variant index and the flag, so that a mismatch shows which
    // row failed.
    check_eq("outcome " + std::to_string(c.outcome.index()) + (c.show_output ? " shown: " : ": ") +
                 std::to_string(report.kept_output_bytes()),
             "outcome " + std::to_string(c.outcome.index()) + (c.show_output ? " shown: " : ": ") +
                 std::to_string(c.kept));
  }
}

void schema_accepts_the_documents() {
  // Reuses the builders of the tests above, so the schema sees the same documents whose bytes or
  // contents are checked there. All four are built before the first is validated.
  for (const std::string& document :
       {empty_run(), one_of_each_outcome(), passing_output_shown(), hostile_names_and_output()}) {
    check_valid(document);
  }
}

void write_errors_are_returned() {
  RecordingOutput output;
  // Set before the report writes anything, so the very first write, the declaration, already
  // fails.
  output.fail_writes_with("Broken pipe (os error 32)");
  JunitReport report(output);
  const testrun::IoResult started = report.run_started(0, std::nullopt);
  check(!started.ok(), "run_started reports the failed write");
  // Finishing after a failed start must still return an answer, and it has to be the error
  // alternative rather than a plain false, which would mean failed tests.
  const auto answer = report.run_finished(RunSummary{});
  check(std::holds_alternative<testrun::IoError>(answer), "run_finished reports the failed write");
  check_eq(std::get<testrun::IoError>(answer).description, std::string("Broken pipe (os error 32)"));
}

// Only tests entered here are run, since main hands over nothing but this table.
const TestDescriptor registry[] = {
    testrun::test_case("cdata_text_examples", cdata_text_examples),
    testrun::test_case("cdata_text_matches_the_five_replacements", cdata_text_matches_the_five_replacements),
    testrun::test_case("class_and_test_names_by_kind", class_and_test_names_by_kind),
    testrun::test_case("elements_by_outcome", elements_by_outcome),
    testrun::test_case("empty_run_document", empty_run_document),
    testrun::test_case("entries_are_copies_and_the_list_empties", entries_are_copies_and_the_list_empties),
    testrun::test_case("hostile_names_and_output_stay_well_formed",
                       hostile_names_and_output_stay_well_formed),
    testrun::test_case("keeps_only_the_output_the_document_carries",
                       keeps_only_the_output_the_document_carries),
    testrun::test_case("only_the_declaration_before_the_end", only_the_declaration_before_the_end),
    testrun::test_case("passing_output_shown_on_request", passing_output_shown_on_request),
    testrun::test_case("schema_accepts_the_documents", schema_accepts_the_documents),
    testrun::test_case("write_errors_are_returned", write_errors_are_returned),
    testrun::test_case("xml_attribute_escapes_and_replaces", xml_attribute_escapes_and_replaces),
};

}  // namespace

int main() { testrun::run_registry(registry); }
