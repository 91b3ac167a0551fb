// Tests of the run's HTML page: escaping any bytes as text, excerpts of long outputs,
// the setting, and the page made from a run's data (counts, failures, slowest tests,
// timeline, settings), also for hostile names and huge outputs.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/options/html_setting.h"
#include "testrun/reports/html_text.h"
#include "testrun/reports/output_excerpt.h"
#include "testrun/reports/run_page.h"
#include "testrun/reports/run_page_collector.h"
#include "testrun/reports/trace_svg.h"
#include "testrun/run/entry.h"

namespace {

using testrun::check;
using testrun::check_eq;
using testrun::TestDescriptor;
using namespace std::string_literals;

// Counts matches that don't overlap: each search resumes after the whole previous match, so "aa"
// is found twice in "aaaa". The part must not be empty, since an empty one would match at the same
// place forever.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// The page's section with this id, from its opening tag to its closing one.
std::string section(const std::string& page, std::string_view id) {
  // The quote and the bracket after the id make the match exact, so the id has to be the tag's
  // only attribute.
  const std::size_t start = page.find("<section id=\"" + std::string(id) + "\">");
  check(start != std::string::npos, "the page has the section");
  // The first closing tag after the start ends the section, which holds as long as sections don't
  // nest.
  const std::size_t end = page.find("</section>", start);
  // The closing tag's own length is added so that callers can compare the section as a whole, both
  // tags included.
  return page.substr(start, end + std::string_view("</section>").size() - start);
}

// Sets just the name and leaves the rest of the descriptor at its defaults; the tests here are
// never called, only reported as finished.
TestDescriptor named(std::string_view name) {
  TestDescriptor d;
  d.name = name;
  return d;
}

// One test's result as a case writes it down. The name is a view, so the string behind it must
// outlive the call to collected.
struct Finished {
  std::string_view name;
  testrun::TestOutcome outcome;
  std::string output;
};

// The page of a run whose tests finished in this order, counted as the run loop counts them.
testrun::RunPage collected(const std::vector<Finished>& tests, testrun::PageLimits limits = {},
                           testrun::Timeline timeline = {}) {
  // Follows the collector's order of calls: started once, finished once per test, then the end of
  // the run, and the page taken last.
  testrun::RunPageCollector collector(testrun::RunPageSettings{}, limits);
  testrun::RunSummary summary;
  summary.total = tests.size();
  // The second argument is the shuffle seed, absent here; shows_the_settings passes one and finds
  // it in the page's settings.
  check(collector.run_started(summary.total, std::nullopt).ok(), "run_started");
  std::size_t id = 0;
  for (const Finished& test : tests) {
    // Ids are given out from 0 in finish order, so the position in the list is the test's id.
    const testrun::FinishedTest finished{id++, named(test.name), test.outcome, std::nullopt, test.output};
    // The summary handed over does not count this test yet; its count goes up just below.
    check(collector.test_finished(finished, summary).ok(), "test_finished");
    // Failures come in several alternatives, so a predicate picks them out before the single
    // alternatives are tried. Whatever matches none of the branches counts as passed.
    if (testrun::is_failure(test.outcome)) {
      ++summary.failed;
    } else if (std::holds_alternative<testrun::outcome::Ignored>(test.outcome)) {
      ++summary.ignored;
    } else if (std::holds_alternative<testrun::outcome::Measured>(test.outcome)) {
      ++summary.measured;
    } else {
      ++summary.passed;
    }
  }
  // The console's time of the run, which the page does not label: the timeline's length is the run's
  // duration.
  summary.exec_time = std::chrono::milliseconds(1200);
  // std::get throws if the result holds an error instead of the verdict, so a failed write or
  // finish can't pass as a verdict here.
  const testrun::IoValue<bool> succeeded = collector.run_finished(summary);
  // The collector answers true exactly when no test failed.
  check_eq(std::get<bool>(succeeded), summary.failed == 0);
  // Overwrites the name in the caller's timeline, so pages made here are titled "suite". The
  // timeline came by value, so the caller's own object keeps its name.
  timeline.process_name = "suite";
  return collector.take_page(std::move(timeline));
}

void escapes_text_for_the_page() {
  struct Case {
    // A std::string and not a C string, because one case holds a zero byte in its middle and needs
    // its length of 7 given.
    std::string bytes;
    std::string text;
  };
  // Markup characters become entities, while tab and newline stay. Other control bytes turn into
  // their visible symbols: escape, 0x1b, becomes U+241B. Malformed UTF-8, C1 controls and
  // noncharacters become U+FFFD: the overlong pair c0 af gives two, the cut-off e2 82 just one. A
  // U+FFFD already in the input is kept. The expected text for the zero byte is split in two
  // literals because the hex escape would otherwise swallow the "e" of "end".
  const Case cases[] = {
      {"plain name_1", "plain name_1"},
      {"</script><script>alert(1)</script>", "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b \"c\" 'd' ]]> <!-- x -->", "a &amp; b &quot;c&quot; &#39;d&#39; ]]&gt; &lt;!-- x --&gt;"},
      {"tab\there\nnext line", "tab\there\nnext line"},
      {"\x1b[31mred\x1b[0m", "\xE2\x90\x9B[31mred\xE2\x90\x9B[0m"},
      {std::string("nul\0end", 7),
       "nul\xE2\x90\x80"
       "end"},
      {"cr\r\n del\x7f bell\a", "cr\xE2\x90\x8D\n del\xE2\x90\xA1 bell\xE2\x90\x87"},
      {"bad \xff\xfe bytes", "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
      {"overlong \xc0\xaf", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut \xe2\x82", "cut \xEF\xBF\xBD"},
      {"c1 \xc2\x85 \xc2\x9f", "c1 \xEF\xBF\xBD \xEF\xBF\xBD"},
      {"nonchar \xef\xb7\x90 \xef\xbf\xbe \xf0\x9f\xbf\xbf",
       "nonchar \xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
      {"kept \xc2\xa0\xc3\xa9\xe2\x86\x92\xf0\x9f\x98\x80\xef\xbf\xbd",
       "kept \xc2\xa0\xc3\xa9\xe2\x86\x92\xf0\x9f\x98\x80\xef\xbf\xbd"},
  };
  for (const Case& c : cases) check_eq(testrun::html_text(c.bytes), c.text);
}

// An excerpt keeps a head and a tail and counts the bytes between them. The head may use half the
// limit, rounded down, and the tail the rest: limit 5 on ten letters gives 2 and 3, with 5 left
// out.
void keeps_the_ends_of_long_outputs() {
  const std::string lines = "line 1\nline 2\nline 3\nline 4\nline 5\n";
  const std::string accents = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // five two-byte characters
  struct Case {
    // A text no longer than its limit is kept whole in the head, with an empty tail and nothing
    // left out.
    std::string text;
    std::size_t limit;
    std::string head;
    std::string tail;
    std::uint64_t left_out;
  };
  // In the case with lines, 35 bytes and limit 16 allow 8 bytes at each end; moving both cuts to
  // line ends leaves 7 and 7, so 21 are left out. With the accents and limit 5, the tail's 3 bytes
  // would start inside a character, so it shrinks to 2 and 6 of the 10 bytes are left out.
  const Case cases[] = {
      {"", 0, "", "", 0},
      {"short", 5, "short", "", 0},
      {"abcdefghij", 4, "ab", "ij", 6},
      {"abcdefghij", 5, "ab", "hij", 5},
      {"abcdefghij", 0, "", "", 10},
      // Cut after line ends near the cuts.
      {lines, 16, "line 1\n", "line 5\n", 21},
      // Cut between characters, never inside one.
      {accents, 5, "\xc3\xa9", "\xc3\xa9", 6},
      {accents, 4, "\xc3\xa9", "\xc3\xa9", 6},
  };
  for (const Case& c : cases) {
    const testrun::OutputExcerpt excerpt = testrun::excerpt_of(c.text, c.limit);
    check_eq(excerpt.head, c.head);
    check_eq(excerpt.tail, c.tail);
    check_eq(excerpt.left_out, c.left_out);
    // Moving a cut to a line end or a character's edge may only shrink the excerpt, never push it
    // over the limit.
    check(excerpt.shown_bytes() <= c.limit, "bounded");
    // Each byte is either shown or counted: 7 + 21 + 7 = 35 for the case with lines.
    check_eq(excerpt.head.size() + excerpt.left_out + excerpt.tail.size(), c.text.size());
  }
}

void reads_the_page_setting() {
  struct Case {
    // No value stands for a variable that is not set; an empty value has the same effect, no page
    // and no error.
    std::optional<std::string> value;
    // The path expected back, byte for byte: the invalid byte in "\xff.html" stays as it is, while
    // an error message shows such a byte as U+FFFD.
    std::optional<std::string> path;
    // Null where the setting should be accepted; otherwise the full message, and the path is then
    // not looked at.
    const char* error;
  };
  // The ending is compared with its case and its dot, so "run.HTML" and "html" are refused, and so
  // is "run.html/", which ends in a slash.
  const Case cases[] = {
      {std::nullopt, std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
      {"run.html", "run.html", nullptr},
      {"out/run.htm", "out/run.htm", nullptr},
      {"\xff.html", "\xff.html", nullptr},
      {"run.HTML", std::nullopt, "TESTRUN_HTML is `run.HTML`, should be a path ending in `.html` or `.htm`."},
      {"run.svg", std::nullopt, "TESTRUN_HTML is `run.svg`, should be a path ending in `.html` or `.htm`."},
      {"html", std::nullopt, "TESTRUN_HTML is `html`, should be a path ending in `.html` or `.htm`."},
      {"run.html/", std::nullopt,
       "TESTRUN_HTML is `run.html/`, should be a path ending in `.html` or `.htm`."},
      {"\xff", std::nullopt, "TESTRUN_HTML is `\xEF\xBF\xBD`, should be a path ending in `.html` or `.htm`."},
  };
  for (const Case& c : cases) {
    // Answers for this one variable, so a reader that asked for any other name would find it
    // unset. The case is captured by reference, which holds because the lookup is used within this
    // round of the loop.
    const testrun::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      return name == "TESTRUN_HTML" ? c.value : std::nullopt;
    };
    // The result holds either the error or an optional path, and the two branches below take out
    // the alternative that the case expects.
    const auto read = testrun::read_html_setting(env);
    if (c.error != nullptr) {
      check(std::holds_alternative<testrun::FatalSettingError>(read), "an error");
      check_eq(std::get<testrun::FatalSettingError>(read).message, std::string(c.error));
    } else {
      check_eq(std::get<std::optional<std::string>>(read), c.path);
    }
  }
}

void formats_times_and_arguments() {
  struct Time {
    std::int64_t seconds;
    const char* text;
  };
  // The dates probe the calendar: 2000 is a leap year although it ends a century, and
  // 4'102'444'800 is beyond a signed 32-bit count of seconds.
  const Time times[] = {
      {0, "1970-01-01 00:00:00 UTC"},
      {951'825'599, "2000-02-29 11:59:59 UTC"},
      {1'700'000'000, "2023-11-14 22:13:20 UTC"},
      {4'102'444'800, "2100-01-01 00:00:00 UTC"},
  };
  for (const Time& t : times) check_eq(testrun::utc_time_text(t.seconds), std::string(t.text));
  struct Word {
    const char* argument;
    const char* word;
  };
  // Words of plain characters stay bare and others are put in single quotes. An empty argument
  // needs the quotes, or it would vanish from the command line. A single quote inside closes the
  // quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  const Word words[] = {
      {"--test-threads", "--test-threads"},
      {"a/b.c=d:e,f+g@h%", "a/b.c=d:e,f+g@h%"},
      {"", "''"},
      {"two words", "'two words'"},
      {"it's", "'it'\\''s'"},
      {"$HOME;rm", "'$HOME;rm'"},
  };
  for (const Word& w : words) check_eq(testrun::shell_word(w.argument), std::string(w.word));
}

void shows_the_counts_and_the_verdict() {
  testrun::Timeline timeline;
  // 1.5 s in nanoseconds, unlike the 1200 ms that collected puts in the summary, so the text on
  // the page reveals which of the two it used.
  timeline.length = 1'500'000'000;
  // Each kind of outcome appears, with two passes so that the counts differ: 2 + 1 + 1 + 1 = 5
  // tests. None is filtered out, which gives that item its "zero" class.
  const std::string failing = testrun::run_page_html(collected(
      {
          {"a", testrun::outcome::Ok{}, ""},
          {"b", testrun::outcome::Failed{}, "out"},
          {"c", testrun::outcome::Ignored{}, ""},
          {"d", testrun::outcome::Measured{}, ""},
          {"e", testrun::outcome::Ok{}, ""},
      },
      {}, timeline));
  // The title names passed and failed tests only; ignored and measured ones are left to the list
  // of counts.
  check(failing.find("<title>suite: FAILED, 2 passed, 1 failed</title>") != std::string::npos, "title");
  // Matched as one piece, so the order of the items, their ids and the line breaks between them
  // are all fixed by this check.
  check(failing.find(
            "<header class=\"verdict verdict-failed\">\n<h1><span class=\"program\">suite</span> "
            "<span class=\"badge\">FAILED</span></h1>\n<p class=\"when\">Ran 1970-01-01 00:00:00 UTC "
            "for 1.5 s on 1 thread</p>\n<ul class=\"counts\">\n"
            "<li class=\"count-total\" id=\"count-total\"><b>5</b> tests</li>\n"
            "<li class=\"count-passed\" id=\"count-passed\"><b>2</b> passed</li>\n"
            "<li class=\"count-failed\" id=\"count-failed\"><b>1</b> failed</li>\n"
            "<li class=\"count-ignored\" id=\"count-ignored\"><b>1</b> ignored</li>\n"
            "<li class=\"count-measured\" id=\"count-measured\"><b>1</b> measured</li>\n"
            "<li class=\"count-filtered-out zero\" id=\"count-filtered-out\"><b>0</b> filtered out</li>\n"
            "</ul>\n") != std::string::npos,
        "verdict and counts of a failed run");
  // The timeline's label gives the same duration as the header.
  check(failing.find("0 tests on 0 lanes in 1.5 s</text>") != std::string::npos, "the timeline's duration");
  // A run of one passed test, with an empty timeline: the other verdict and the singular "test".
  const std::string passing = testrun::run_page_html(collected({{"a", testrun::outcome::Ok{}, "out"}}));
  check(passing.find("<header class=\"verdict verdict-ok\">") != std::string::npos,
        "verdict of a passed run");
  check(passing.find("<span class=\"badge\">ok</span>") != std::string::npos, "badge");
  check(passing.find("<li class=\"count-total\" id=\"count-total\"><b>1</b> test</li>") != std::string::npos,
        "one test");
  // The section stays when nothing failed, but its heading has no "alarm" class.
  check_eq(section(passing, "failures"),
           std::string("<section id=\"failures\">\n<h2>Failures <span class=\"number\">0</span></h2>\n"
                       "<p class=\"quiet\">No test failed.</p>\n</section>"));
  // One test did pass, yet the section says that none ran: it is filled from the timeline, which
  // is empty here, and not from the collected outcomes.
  check_eq(section(passing, "slowest"),
           std::string("<section id=\"slowest\">\n<h2>Slowest tests</h2>\n<p class=\"quiet\">No test "
                       "ran.</p>\n</section>"));
}

void escapes_hostile_names_and_output() {
  // Holds the tags that would close the failure's own elements early if they reached the page as
  // markup, plus a byte that isn't UTF-8.
  const std::string name = "</summary></details><script>alert('name')</script>\xff";
  // The s suffix makes a std::string with its full length; as a plain literal the text would end
  // at the first zero byte.
  const std::string output = "</pre></details><img src=x onerror=alert(1)>]]>\x1b[31m\0\xfe\r\n<!--\0"s;
  const std::string message = "<u>under</u> & \"quoted\"";
  testrun::Timeline timeline;
  // The timeline has the test under the same hostile name, so the name reaches the picture and the
  // slowest tests too. Its 2'500'000 ns are the "2.5 ms" in the failure's summary.
  timeline.tests.push_back(
      testrun::TimelineTest{name, 1, 0, 0, 2'500'000, testrun::TraceOutcome::Failed, "unit", 0, {}});
  const testrun::RunPage page =
      collected({{name, testrun::outcome::FailedWithMessage{message}, output}}, {}, timeline);
  const std::string html = testrun::run_page_html(page);
  // The end of the output shows the byte rules in a row: escape, zero byte, invalid byte and
  // carriage return each become one visible character, while the newline stays a real line break.
  check_eq(
      section(html, "failures"),
      std::string(
          "<section id=\"failures\">\n<h2 class=\"alarm\">Failures <span class=\"number\">1</span></h2>\n"
          "<details class=\"failure\"><summary><span class=\"test-name\">&lt;/summary&gt;&lt;/"
          "details&gt;&lt;script&gt;alert(&#39;name&#39;)&lt;/script&gt;\xEF\xBF\xBD</span>"
          "<span class=\"tag tag-failed\">failed</span><span class=\"test-time\">2.5 ms</span>"
          "</summary>\n<div class=\"failure-body\">\n<p class=\"label\">message</p>\n"
          "<pre class=\"message\">&lt;u&gt;under&lt;/u&gt; &amp; &quot;quoted&quot;</pre>\n"
          "<p class=\"label\">output</p>\n<pre class=\"output\">&lt;/pre&gt;&lt;/details&gt;&lt;img "
          "src=x onerror=alert(1)&gt;]]&gt;\xE2\x90\x9B[31m\xE2\x90\x80\xEF\xBF\xBD\xE2\x90\x8D\n"
          "&lt;!--\xE2\x90\x80</pre>\n</div></details>\n</section>"));
  // Nothing a test wrote became markup anywhere on the page, the title and the picture included.
  for (const char* markup : {"<script", "<img", "<u>", "<!--", "alert('"}) {
    // The counts must be zero over the whole page, so its own markup may not use these pieces
    // either, not even an HTML comment.
    check_eq(occurrences(html, markup), std::size_t{0});
  }
  // One failure makes one pair of these tags; the closing tags inside the name and the output
  // would raise the count if they got through.
  check_eq(occurrences(html, "<details"), std::size_t{1});
  check_eq(occurrences(html, "</details>"), std::size_t{1});
  // One block for the message and one for the output.
  check_eq(occurrences(html, "</pre>"), std::size_t{2});
}

// The three failures cover a plain failure, one with a message and an exceeded time limit; the
// passed test between them must leave no trace in the section.
void collapses_every_failure() {
  const std::string html = testrun::run_page_html(collected({
      {"one", testrun::outcome::Failed{}, "first\n"},
      {"two", testrun::outcome::Ok{}, ""},
      {"three", testrun::outcome::FailedWithMessage{"timed out after 1 s"}, ""},
      {"four", testrun::outcome::TimeLimitExceeded{}, "slow\n"},
  }));
  check_eq(occurrences(html, "<details class=\"failure\"><summary>"), std::size_t{3});
  // Equal to the count above, so no element of this kind is used for anything but a failure.
  check_eq(occurrences(html, "<details"), std::size_t{3});
  // A details element without the open attribute starts out closed. The leading space makes the
  // search look for the attribute rather than for any word with these letters.
  check_eq(occurrences(html, " open"), std::size_t{0});
  // In the order they finished, each with its verdict.
  const std::string failures = section(html, "failures");
  const std::size_t one = failures.find(">one</span><span class=\"tag tag-failed\">failed</span>");
  // This test was reported as a failure with a message, and "timed out after 1 s" is what earns it
  // the "timed out" tag in place of "failed".
  const std::size_t three = failures.find(">three</span><span class=\"tag tag-timed-out\">timed out</span>");
  const std::size_t four =
      failures.find(">four</span><span class=\"tag tag-time-limit-exceeded\">time limit exceeded</span>");
  // Has to come before the order check: npos is larger than any position, so a missing "four"
  // would look like one that comes last.
  check(one != std::string::npos && three != std::string::npos && four != std::string::npos, "verdicts");
  check(one < three && three < four, "finish order");
  check(failures.find("<pre class=\"message\">timed out after 1 s</pre>\n<p class=\"label\">output</p>\n"
                      "<p class=\"quiet\">No output.</p>") != std::string::npos,
        "message without output");
  // Searches for the bare name, so the passed test may not be mentioned in any form.
  check_eq(occurrences(failures, "two"), std::size_t{0});
}

void orders_the_slowest_tests() {
  struct Ran {
    const char* name;
    std::int64_t duration;
    testrun::TraceOutcome outcome;
  };
  // Twelve tests, of which eleven ran: t02 would lead with 900 but was ignored, and t11 with 0
  // falls off the end of the ten. t03 and t04 tie at 40.
  const Ran ran[] = {
      {"t01", 5, testrun::TraceOutcome::Passed},    {"t02", 900, testrun::TraceOutcome::Ignored},
      {"t03", 40, testrun::TraceOutcome::Failed},   {"t04", 40, testrun::TraceOutcome::Passed},
      {"t05", 7, testrun::TraceOutcome::Passed},    {"t06", 300, testrun::TraceOutcome::TimedOut},
      {"t07", 1, testrun::TraceOutcome::Passed},    {"t08", 2, testrun::TraceOutcome::Passed},
      {"t09", 60, testrun::TraceOutcome::Measured}, {"t10", 3, testrun::TraceOutcome::Passed},
      {"t11", 0, testrun::TraceOutcome::Passed},    {"t12", 4, testrun::TraceOutcome::Passed},
  };
  testrun::Timeline timeline;
  timeline.lane_count = 1;
  for (const Ran& r : ran) {
    timeline.tests.push_back(testrun::TimelineTest{r.name, 1, 0, 0, r.duration, r.outcome, "unit", 0, {}});
  }
  // No test is collected at all; the timeline alone fills this section.
  const std::string slowest = section(testrun::run_page_html(collected({}, {}, timeline)), "slowest");
  std::vector<std::string> names;
  // Matches cells without a title attribute, which is what tests that name no program get.
  const std::string cell = "<td class=\"test-name\">";
  for (std::size_t at = slowest.find(cell); at != std::string::npos; at = slowest.find(cell, at + 1)) {
    // All the names here are three characters long, so a fixed length cuts them out.
    names.push_back(slowest.substr(at + cell.size(), 3));
  }
  // The longest first, ties in name order, ignored tests left out, at most ten.
  check_eq(names,
           std::vector<std::string>{"t06", "t09", "t03", "t04", "t05", "t01", "t12", "t10", "t08", "t07"});
  // The longest test sets the scale for the bars, so its own is at 100%.
  check(
      slowest.find("<tr><td class=\"rank\">1</td><td class=\"test-name\">t06</td><td class=\"test-time\">300 "
                   "ns</td><td class=\"share\"><span style=\"width:100%\"></span></td><td><span class=\"tag "
                   "tag-timed-out\">timed out</span></td></tr>") != std::string::npos,
      "the slowest row");
  // 40 ns of the slowest test's 300 ns is 13.3%, shown as 13%.
  check(slowest.find("<td class=\"test-name\">t03</td><td class=\"test-time\">40 ns</td><td "
                     "class=\"share\"><span style=\"width:13%\"></span>") != std::string::npos,
        "a share of the slowest");
}

// A test of another framework's program names its program and worker: in its
// failure's summary, on hover over its row of the slowest tests and its bar; one
// whose worker never started names its program alone. The runner's own tests name none.
void names_each_tests_program_and_worker() {
  testrun::Timeline timeline;
  // The id that the other entries are measured against: a test whose own id equals it ran in no
  // worker of its own.
  timeline.pid = 1;
  timeline.lane_count = 2;
  // Its id 4242 differs from the timeline's 1, so the page adds "worker 4242" to the program. The
  // angle brackets in the program's name need escaping both in text and in attributes.
  timeline.tests.push_back(testrun::TimelineTest{"math::Sum.Big", 4242, 1, 0, 3'000,
                                                 testrun::TraceOutcome::Failed, "unit", 0, "math<1>"});
  // Has the timeline's own id, 1, and so shows "io" without a worker.
  timeline.tests.push_back(
      testrun::TimelineTest{"io::Reads", 1, 0, 0, 2'000, testrun::TraceOutcome::Failed, "unit", 0, "io"});
  // Leaves out the last field, the program, so neither a place nor a title is expected.
  timeline.tests.push_back(
      testrun::TimelineTest{"own", 1, 0, 0, 1'000, testrun::TraceOutcome::Failed, "unit", 0});
  const std::string html =
      testrun::run_page_html(collected({{"math::Sum.Big", testrun::outcome::Failed{}, ""},
                                        {"io::Reads", testrun::outcome::Failed{}, ""},
                                        {"own", testrun::outcome::Failed{}, ""}},
                                       {}, timeline));
  const std::string failures = section(html, "failures");
  // Each text runs from the name to the time without a gap, which fixes the place between the tag
  // and the time, and for the last test shows that nothing stands there.
  for (const char* summary :
       {"<span class=\"test-name\">math::Sum.Big</span><span class=\"tag tag-failed\">failed</span>"
        "<span class=\"test-place\">math&lt;1&gt;, worker 4242</span><span class=\"test-time\">3 µs</span>",
        "<span class=\"test-name\">io::Reads</span><span class=\"tag tag-failed\">failed</span>"
        "<span class=\"test-place\">io</span><span class=\"test-time\">2 µs</span>",
        "<span class=\"test-name\">own</span><span class=\"tag tag-failed\">failed</span>"
        "<span class=\"test-time\">1 µs</span>"}) {
    // The whole section goes into the message, so a mismatch shows what the page held instead.
    check(failures.find(summary) != std::string::npos,
          std::string("the failures hold ") + summary + "\n" + failures);
  }
  const std::string slowest = section(html, "slowest");
  for (const char* cell :
       {"<td class=\"test-name\" title=\"math&lt;1&gt;, worker 4242\">math::Sum.Big</td>",
        "<td class=\"test-name\" title=\"io\">io::Reads</td>", "<td class=\"test-name\">own</td>"}) {
    check(slowest.find(cell) != std::string::npos, std::string("the slowest hold ") + cell + "\n" + slowest);
  }
  // The line breaks in the bar's title are written as character references, and the program's name
  // is escaped here as well.
  check(html.find("<title>math::Sum.Big&#xA;3 µs, failed&#xA;math&lt;1&gt;, worker 4242</title>") !=
            std::string::npos,
        "the bar's title names the program and worker");
  // Counted over the whole page: two failures have a place and "own" has none. Any further use of
  // this word, even in a style rule, would break the count.
  check_eq(occurrences(html, "test-place"), std::size_t{2});
}

void embeds_the_timeline_picture() {
  testrun::Timeline timeline;
  timeline.lane_count = 2;
  timeline.length = 3'000'000;
  timeline.tests.push_back(
      testrun::TimelineTest{"a<b", 1, 0, 0, 1'000'000, testrun::TraceOutcome::Passed, "unit", 0, {}});
  timeline.tests.push_back(
      testrun::TimelineTest{"c&d", 1, 1, 500, 2'000'000, testrun::TraceOutcome::Failed, "unit", 3, {}});
  const testrun::RunPage page = collected({}, {}, timeline);
  // Drawn from the page's timeline and not the local one, because collected has set the process
  // name in it.
  const std::string svg = testrun::trace_svg(page.timeline);
  // A reverse search from position 0 can match only at the very start, so nothing, such as an XML
  // declaration, may come before the element.
  check(svg.rfind("<svg ", 0) == 0, "the picture is an svg element");
  // The picture goes into the page unchanged, so the expected section is built around the same
  // text.
  check_eq(
      section(testrun::run_page_html(page), "timeline"),
      "<section id=\"timeline\">\n<h2>Timeline</h2>\n<div class=\"picture\">\n" + svg + "</div>\n</section>");
}

void bounds_huge_outputs() {
  const testrun::PageLimits limits;
  // One MiB without a single line end, so the cuts fall exactly at half the limit.
  const std::string huge(1 << 20, 'x');
  std::vector<Finished> tests;
  tests.reserve(100);
  for (int i = 0; i < 100; ++i) tests.push_back({"huge", testrun::outcome::Failed{}, huge});
  const testrun::RunPage page = collected(tests, limits);
  const std::string html = testrun::run_page_html(page);
  // The bound is the room for all output plus 1 KiB of markup for each of the 100 failures,
  // against 100 MiB of output written.
  check(html.size() < limits.output_in_all + std::size_t{100} * 1024, "the page stays small");
  check_eq(occurrences(html, "<details class=\"failure\">"), std::size_t{100});
  // The first failures show the ends of their output, until the room for output is used up.
  const std::size_t room = limits.output_in_all / limits.output_per_test;
  for (std::size_t i = 0; i < page.failures.size(); ++i) {
    const testrun::OutputExcerpt& output = page.failures[i].output;
    // A test gets its full share or nothing; those after the room is used up still appear, with no
    // byte of output shown.
    check_eq(output.shown_bytes(), i < room ? limits.output_per_test : std::size_t{0});
    check_eq(output.left_out, std::uint64_t{huge.size()} - output.shown_bytes());
  }
  const std::string half(limits.output_per_test / 2, 'x');
  // 1048576 - 1015808 = 32768 bytes are shown, half of them before the mark and half after it. The
  // number is written out, so a changed limit per test needs a new one here.
  check_eq(occurrences(html, "<pre class=\"output\">" + half +
                                 "<span class=\"cut\">\xE2\x80\xA6 1015808 bytes left "
                                 "out \xE2\x80\xA6</span>" +
                                 half + "</pre>"),
           room);
  // The failures without room show just the mark, with the whole size of 1048576 bytes as left
  // out.
  check_eq(occurrences(html,
                       "<pre class=\"output\"><span class=\"cut\">\xE2\x80\xA6 1048576 bytes left out "
                       "\xE2\x80\xA6</span></pre>"),
           100 - room);

  // Failures beyond the listed ones are counted, not kept.
  testrun::PageLimits few;
  // The other limits keep their defaults, so it is the length of the list that drops failures
  // here.
  few.listed_failures = 2;
  const testrun::RunPage counted = collected({{"f1", testrun::outcome::Failed{}, ""},
                                              {"f2", testrun::outcome::Failed{}, ""},
                                              {"ok", testrun::outcome::Ok{}, ""},
                                              {"f3", testrun::outcome::Failed{}, ""},
                                              {"f4", testrun::outcome::Failed{}, ""}},
                                             few);
  check_eq(counted.failures.size(), std::size_t{2});
  const std::string listed = section(testrun::run_page_html(counted), "failures");
  // The heading counts all four failures, though two are kept; the line below the list accounts
  // for the other 4 - 2 = 2.
  check(listed.find("<h2 class=\"alarm\">Failures <span class=\"number\">4</span></h2>") != std::string::npos,
        "all counted");
  check(listed.find(
            "<p class=\"quiet\">2 more failed tests are not listed here; the console report names every "
            "one.</p>") != std::string::npos,
        "the rest counted");
  check_eq(occurrences(listed, "f3") + occurrences(listed, "f4"), std::size_t{0});

  // A long message is cut too.
  const testrun::RunPage long_message =
      collected({{"m", testrun::outcome::FailedWithMessage{std::string(10000, 'm')}, ""}});
  // The message has no line ends and is longer than its limit, so the excerpt uses the limit to
  // the last byte.
  check_eq(long_message.failures.front().message.shown_bytes(), limits.message_per_test);
}

// Fills the page by hand, without a collector, so that each setting has a known value.
void shows_the_settings() {
  testrun::RunPage page;
  page.timeline.process_name = "suite";
  page.settings.program = "./suite<1>";
  // Two steps apply in order: quoting for the shell, then escaping for HTML. So <b> becomes '<b>'
  // and then &#39;&lt;b&gt;&#39;.
  page.settings.arguments = {"--test-threads", "4", "two words", "<b>"};
  page.settings.threads = 4;
  page.settings.isolation = "process (fork)";
  page.settings.timeout = "2.5";
  // The largest 64-bit value, which a signed or floating-point conversion on the way to the page
  // would distort.
  page.settings.shuffle_seed = 18446744073709551615u;
  // The index is shown as it is given, without adding one.
  page.settings.shard_index = 1;
  page.settings.shard_total = 3;
  page.settings.started_at = 1'700'000'000;
  check_eq(section(testrun::run_page_html(page), "settings"),
           std::string("<section id=\"settings\">\n<h2>Settings</h2>\n<table class=\"settings\">\n"
                       "<tr><th>program</th><td><code>./suite&lt;1&gt;</code></td></tr>\n"
                       "<tr><th>arguments</th><td><code>--test-threads 4 &#39;two words&#39; "
                       "&#39;&lt;b&gt;&#39;</code></td></tr>\n"
                       "<tr><th>threads</th><td>4</td></tr>\n"
                       "<tr><th>isolation</th><td>process (fork)</td></tr>\n"
                       "<tr><th>time-out</th><td>2.5 s</td></tr>\n"
                       "<tr><th>shuffle seed</th><td>18446744073709551615</td></tr>\n"
                       "<tr><th>shard</th><td>index 1 of 3 shards</td></tr>\n"
                       "<tr><th>started</th><td>2023-11-14 22:13:20 UTC</td></tr>\n"
                       "</table>\n</section>"));
  // Settings left alone show their defaults: one thread, the epoch as the start, and "none" for
  // what is absent or empty.
  testrun::RunPage plain;
  plain.settings.program = "suite";
  plain.settings.isolation = "thread";
  check_eq(section(testrun::run_page_html(plain), "settings"),
           std::string("<section id=\"settings\">\n<h2>Settings</h2>\n<table class=\"settings\">\n"
                       "<tr><th>program</th><td><code>suite</code></td></tr>\n"
                       "<tr><th>arguments</th><td>none</td></tr>\n"
                       "<tr><th>threads</th><td>1</td></tr>\n"
                       "<tr><th>isolation</th><td>thread</td></tr>\n"
                       "<tr><th>time-out</th><td>none</td></tr>\n"
                       "<tr><th>shuffle seed</th><td>none</td></tr>\n"
                       "<tr><th>shard</th><td>none</td></tr>\n"
                       "<tr><th>started</th><td>1970-01-01 00:00:00 UTC</td></tr>\n"
                       "</table>\n</section>"));
  // The seed comes from the run's start.
  testrun::RunPageCollector collector(testrun::RunPageSettings{});
  check(collector.run_started(3, 42).ok(), "run_started");
  check_eq(collector.take_page({}).settings.shuffle_seed, std::optional<std::uint64_t>(42));
}

void the_page_needs_nothing_from_elsewhere() {
  testrun::Timeline timeline;
  timeline.lane_count = 1;
  timeline.tests.push_back(
      testrun::TimelineTest{"a", 1, 0, 0, 10, testrun::TraceOutcome::Passed, "unit", 0, {}});
  // The output holds text that looks like a link and a source. Its quotes are escaped, so the
  // searches below must not find it.
  const std::string html = testrun::run_page_html(
      collected({{"b", testrun::outcome::Failed{}, "src=\"http://x\" href=//y"}}, {}, timeline));
  // 16 is the length of the doctype line with its newline, and 8 that of the closing tag with its
  // own.
  check_eq(html.substr(0, 16), std::string("<!DOCTYPE html>\n"));
  check_eq(html.substr(html.size() - 8), std::string("</html>\n"));
  // Links lead to the page's own sections; nothing is loaded and nothing runs.
  for (const char* outside :
       {"src=\"", "url(", "@import", "<script", "<link", "<img", "<iframe", "<object", "<embed"}) {
    check_eq(occurrences(html, outside), std::size_t{0});
  }
  // The second text begins with the first, so equal counts mean that each link goes on with "#"
  // and stays on the page.
  check_eq(occurrences(html, "href=\""), occurrences(html, "href=\"#"));
  // The policy refuses every source by default and then admits inline styles and images from data:
  // addresses.
  check(html.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                  "'unsafe-inline'; img-src data:\">") != std::string::npos,
        "the page forbids loading and running anything");
}

// The list that main runs: a test function missing here is not run. The entries are in name order,
// unlike the definitions above, and each text repeats its function's name.
const TestDescriptor registry[] = {
    testrun::test_case("bounds_huge_outputs", bounds_huge_outputs),
    testrun::test_case("collapses_every_failure", collapses_every_failure),
    testrun::test_case("embeds_the_timeline_picture", embeds_the_timeline_picture),
    testrun::test_case("escapes_hostile_names_and_output", escapes_hostile_names_and_output),
    testrun::test_case("escapes_text_for_the_page", escapes_text_for_the_page),
    testrun::test_case("formats_times_and_arguments", formats_times_and_arguments),
    testrun::test_case("keeps_the_ends_of_long_outputs", keeps_the_ends_of_long_outputs),
    testrun::test_case("names_each_tests_program_and_worker", names_each_tests_program_and_worker),
    testrun::test_case("orders_the_slowest_tests", orders_the_slowest_tests),
    testrun::test_case("reads_the_page_setting", reads_the_page_setting),
    testrun::test_case("shows_the_counts_and_the_verdict", shows_the_counts_and_the_verdict),
    testrun::test_case("shows_the_settings", shows_the_settings),
    testrun::test_case("the_page_needs_nothing_from_elsewhere", the_page_needs_nothing_from_elsewhere),
};

}  // namespace

// There is no return statement, so main yields 0 whenever run_registry returns normally; a failing
// exit status has to come from inside that call.
int main() { testrun::run_registry(registry); }
