/*
 * Turns the record of a finished run into one HTML page, held in memory as a string. PageWriter
 * walks the sections in page order and appends each to the same buffer, so the order of the calls
 * in write is the order on the page. The names, messages and outputs it writes go through
 * html_text first, because put appends its pieces untouched. The failure and flaky sections look
 * up times in the timeline by test name, and the timeline picture comes ready-made from trace_svg.
 */
#include "testrun/reports/run_page.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "testrun/reports/html_text.h"
#include "testrun/reports/trace_svg.h"
#include "testrun/version.h"

namespace testrun {
namespace {

// Bytes of a name the page shows before "…"; the timeline's hover text has it whole.
constexpr std::size_t longest_shown_name = 1024;

// The page's look. Class names are words: the timeline picture's own style sheet,
// which applies to the whole page, uses single letters.
constexpr std::string_view style_sheet =
    "*{box-sizing:border-box}"
    "body{margin:0;background:#f3f4f6;color:#1f2328;"
    "font:15px/1.5 system-ui,-apple-system,\"Segoe UI\",Roboto,\"Noto Sans\",\"Liberation "
    "Sans\",Arial,sans-serif}"
    "main{max-width:1240px;margin:0 auto;padding:24px}"
    "code,pre,.test-name{font-family:ui-monospace,SFMono-Regular,Menlo,Consolas,\"DejaVu Sans Mono\","
    "\"Liberation Mono\",monospace}"
    ".verdict{border-radius:8px;border-top:6px solid;padding:18px 24px 20px;"
    "box-shadow:0 1px 3px rgba(0,0,0,.1)}"
    ".verdict-failed{border-color:#c62828;background:#fdf0f0}"
    ".verdict-ok{border-color:#2e7d32;background:#eff8ef}"
    "h1{margin:0;font-size:26px;line-height:1.3;display:flex;align-items:center;gap:14px;flex-wrap:wrap;"
    "overflow-wrap:anywhere}"
    ".badge{font-size:14px;letter-spacing:.08em;color:#fff;padding:2px 14px;border-radius:999px}"
    ".verdict-failed .badge{background:#c62828}.verdict-ok .badge{background:#2e7d32}"
    ".when{margin:2px 0 14px;color:#57606a}"
    ".counts{display:flex;flex-wrap:wrap;gap:10px;margin:0;padding:0;list-style:none}"
    ".counts li{background:#fff;border:1px solid #d8dee4;border-radius:8px;padding:6px 16px;min-width:108px;"
    "color:#57606a}"
    ".counts b{display:block;font-size:28px;line-height:1.25;color:#1f2328}"
    ".count-passed b{color:#2e7d32}.count-failed b{color:#c62828}.count-ignored b{color:#6e7781}"
    ".count-measured b{color:#1565c0}.count-filtered-out b{color:#6e7781}.counts .zero b{color:#8c959f}"
    "nav{margin:14px 0 0;display:flex;gap:18px;flex-wrap:wrap}"
    "nav a{color:#0b57d0;text-decoration:none}nav a:hover{text-decoration:underline}"
    "section{background:#fff;border-radius:8px;padding:16px 24px 20px;margin-top:20px;"
    "box-shadow:0 1px 3px rgba(0,0,0,.1)}"
    "h2{font-size:19px;margin:0 0 12px}"
    "h2 .number{color:#57606a;font-weight:normal}"
    "h2.alarm{color:#b71c1c}"
    ".failure{border:1px solid #efc2c2;border-left:5px solid #c62828;border-radius:6px;margin:8px 0;"
    "background:#fffafa}"
    ".failure summary{cursor:pointer;padding:8px 12px;display:flex;gap:12px;align-items:baseline}"
    ".failure summary::marker{color:#c62828}"
    ".failure .test-name{font-weight:600;color:#b71c1c;overflow-wrap:anywhere}"
    ".failure .test-time{margin-left:auto;color:#57606a;white-space:nowrap}"
    ".failure-body{padding:0 12px 12px}"
    ".label{margin:8px 0 4px;font-size:12px;text-transform:uppercase;letter-spacing:.06em;color:#57606a}"
    "pre{margin:0;padding:10px 12px;background:#f6f8fa;border:1px solid #d8dee4;border-radius:6px;"
    "font-size:13px;line-height:1.45;white-space:pre-wrap;overflow-wrap:anywhere;max-height:36em;overflow:"
    "auto}"
    "pre.message{background:#fff4f4;border-color:#efc2c2}"
    ".cut{display:block;margin:6px 0;padding:2px 8px;background:#fff3cd;color:#664d03;font-style:italic;"
    "border-radius:4px;font-family:system-ui,sans-serif}"
    ".tag{font-size:12px;line-height:1.6;padding:0 9px;border-radius:999px;color:#fff;white-space:nowrap}"
    ".tag-passed{background:#2e7d32}.tag-failed{background:#c62828}.tag-ignored{background:#8c959f}"
    ".tag-timed-out,.tag-time-limit-exceeded{background:#e65100}.tag-flaky{background:#b8860b}.tag-measured{"
    "background:#1565c0}"
    "table{border-collapse:collapse;width:100%}"
    "th,td{text-align:left;padding:6px 10px;border-bottom:1px solid #eaeef2;vertical-align:baseline}"
    "thead th{font-size:12px;text-transform:uppercase;letter-spacing:.06em;color:#57606a;font-weight:normal}"
    ".slowest .rank{color:#57606a;width:3em;text-align:right}"
    ".slowest .test-name{overflow-wrap:anywhere}"
    ".slowest .test-time{white-space:nowrap;text-align:right;width:7em}"
    ".slowest .share{width:28%;vertical-align:middle}"
    ".share span{display:block;height:10px;min-width:1px;background:#90a4ae;border-radius:3px}"
    ".picture svg{display:block;max-width:100%;height:auto}"
    ".settings th{width:11em;color:#57606a;font-weight:normal}"
    ".settings code{overflow-wrap:anywhere}"
    ".quiet{color:#57606a;margin:0}"
    "footer{color:#6e7781;font-size:13px;margin:20px 0 4px;text-align:center}";

// In UTF-8 the second and later bytes of a character have the form 10xxxxxx; the mask keeps the
// two top bits to test for that.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// A name as text, at most `longest_shown_name` bytes of it.
std::string name_text(std::string_view name) {
  if (name.size() <= longest_shown_name) return html_text(name);
  // name[end] is the first byte dropped; while it continues a character, the cut moves back to
  // that character's start. A three-byte character at 1023 to 1025 gives end = 1023, so it is
  // dropped whole. A UTF-8 character has at most three continuation bytes, which bounds the loop
  // at 1021 even for malformed names.
  std::size_t end = longest_shown_name;
  while (end > longest_shown_name - 3 && is_continuation(name[end])) --end;
  // The cut is made before html_text, so the limit counts bytes of the name itself and cannot fall
  // inside a character reference. The bytes added are the ellipsis in UTF-8.
  return html_text(name.substr(0, end)) + "\xE2\x80\xA6";
}

// "timed out" → "timed-out", for a class name.
std::string class_word(std::string_view words) {
  // A space in a class attribute would separate two classes, and a rule such as .tag-timed-out
  // would not match.
  std::string out(words);
  std::replace(out.begin(), out.end(), ' ', '-');
  return out;
}

// The word serves as both label and class. A new outcome word needs its own .tag- rule in the
// style sheet, since .tag alone sets white text without a background.
std::string tag(std::string_view outcome_word) {
  return "<span class=\"tag tag-" + class_word(outcome_word) + "\">" + html_text(outcome_word) + "</span>";
}

// Zero takes the plural: "0 threads", "1 thread", "2 threads".
std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Good for one page: it keeps a reference to the RunPage, and by_name_ points into its timeline,
// so the page must outlive the writer and stay unchanged while it works.
class PageWriter {
 public:
  explicit PageWriter(const RunPage& page) : page_(page) {}

  std::string write() {
    head();
    put("<body>\n<main>\n");
    verdict();
    failures();
    flaky();
    slowest();
    timeline();
    settings();
    put("<footer>Written by testrun " TESTRUN_VERSION_STRING " when the run ended.</footer>\n");
    put("</main>\n</body>\n</html>\n");
    // out_ is a member, so a plain return would copy the whole page. The move leaves the buffer
    // unspecified, which is why write is to be called once.
    return std::move(out_);
  }

 private:
  // The title, the badge and the banner's colour all rest on this one count, not on the list of
  // failures, which may be incomplete.
  bool failed() const { return page_.counts.failed > 0; }
  std::string_view result_word() const { return failed() ? "FAILED" : "ok"; }

  void head() {
    const RunPageCounts& counts = page_.counts;
    put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    // Nothing is fetched and nothing runs, whatever the page holds.
    put("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
        "'unsafe-inline'; img-src data:\">\n");
    put("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    put("<title>", name_text(page_.timeline.process_name), ": ", result_word(), ", ",
        std::to_string(counts.passed), " passed, ", std::to_string(counts.failed), " failed</title>\n");
    // The policy above lets styles in only through 'unsafe-inline': this element and the width
    // attributes of the slowest table depend on it, and a style sheet in a separate file would be
    // blocked.
    put("<style>", style_sheet, "</style>\n</head>\n");
  }

  void verdict() {
    const RunPageCounts& counts = page_.counts;
    put("<header class=\"verdict ", failed() ? "verdict-failed" : "verdict-ok", "\">\n");
    put("<h1><span class=\"program\">", name_text(page_.timeline.process_name),
        "</span> <span class=\"badge\">", result_word(), "</span></h1>\n");
    put("<p class=\"when\">Ran ", utc_time_text(page_.settings.started_at), " for ",
        trace_duration_text(page_.timeline.length), " on ",
        plural(page_.settings.threads, "thread", "threads"), "</p>\n<ul class=\"counts\">\n");
    count("total", counts.total, counts.total == 1 ? "test" : "tests");
    count("passed", counts.passed, "passed");
    count("failed", counts.failed, "failed");
    count("ignored", counts.ignored, "ignored");
    count("measured", counts.measured, "measured");
    count("filtered-out", counts.filtered_out, "filtered out");
    // The counter, the link below and the section in flaky() share one condition, so the link is
    // never left without a target.
    if (!page_.flaky.empty()) count("flaky", page_.flaky.size(), "flaky");
    put("</ul>\n<nav><a href=\"#failures\">Failures</a>");
    if (!page_.flaky.empty()) put("<a href=\"#flaky\">Flaky tests</a>");
    put("<a href=\"#slowest\">Slowest tests</a>"
        "<a href=\"#timeline\">Timeline</a><a href=\"#settings\">Settings</a></nav>\n</header>\n");
  }

  // The id names both the element and its colour rule, so a failed count of 0 gets the classes
  // "count-failed zero"; the .counts .zero rule is the more specific and wins. The id and label
  // are written as they are, so pass plain literals.
  void count(std::string_view id, std::uint64_t value, std::string_view label) {
    // Only the total keeps its colour at zero.
    const bool grey = value == 0 && id != "total";
    put("<li class=\"count-", id, grey ? " zero" : "", "\" id=\"count-", id, "\"><b>", std::to_string(value),
        "</b> ", label, "</li>\n");
  }

  void failures() {
    const std::uint64_t listed = page_.failures.size();
    // The heading counts listed and unlisted failures together: 3 listed and 2 not listed show as
    // 5. The section is written even at zero because the navigation always links to it.
    put("<section id=\"failures\">\n<h2", listed + page_.failures_not_listed > 0 ? " class=\"alarm\"" : "",
        ">Failures <span class=\"number\">", std::to_string(listed + page_.failures_not_listed),
        "</span></h2>\n");
    if (listed + page_.failures_not_listed == 0) put("<p class=\"quiet\">No test failed.</p>\n");
    for (const PageFailure& failure : page_.failures) failure_entry(failure);
    if (page_.failures_not_listed > 0) {
      put("<p class=\"quiet\">",
          plural(page_.failures_not_listed, "more failed test is", "more failed tests are"),
          " not listed here; the console report names every one.</p>\n");
    }
    put("</section>\n");
  }

  // Tests that passed after failing, each with its tries; no section when there are none.
  void flaky() {
    if (page_.flaky.empty()) return;
    put("<section id=\"flaky\">\n<h2>Flaky tests <span class=\"number\">", std::to_string(page_.flaky.size()),
        "</span></h2>\n");
    // A flaky test is laid out as a failure entry, with its own verdict in the tag.
    for (const PageFlaky& test : page_.flaky) failure_entry(test);
    put("</section>\n");
  }

  // Uses a details element, which the browser opens and closes without a script; the page's policy
  // would block one. Entries start closed, showing name, verdict and, when the timeline has a
  // record of that name, place, group and time.
  void failure_entry(const PageFailure& failure) {
    put("<details class=\"failure\"><summary><span class=\"test-name\">", name_text(failure.name), "</span>",
        tag(failure.verdict));
    if (const TimelineTest* test = timed(failure.name)) {
      if (const std::string place = trace_worker_text(*test, page_.timeline.pid, ""); !place.empty())
        put("<span class=\"test-place\">", html_text(place), "</span>");
      put(group_tag(*test), "<span class=\"test-time\">", trace_duration_text(test->duration), "</span>");
    }
    put("</summary>\n<div class=\"failure-body\">\n");
    // Left-out bytes count too, so a text of which nothing is shown still gets its note. An empty
    // message drops the whole block, whereas an empty output is stated as such below.
    if (failure.message.shown_bytes() + failure.message.left_out > 0) {
      put("<p class=\"label\">message</p>\n<pre class=\"message\">");
      excerpt(failure.message);
      put("</pre>\n");
    }
    put("<p class=\"label\">output</p>\n");
    if (failure.output.shown_bytes() + failure.output.left_out == 0) {
      put("<p class=\"quiet\">No output.</p>\n");
    } else {
      put("<pre class=\"output\">");
      excerpt(failure.output);
      put("</pre>\n");
    }
    put("</div></details>\n");
  }

  // With nothing left out, head and tail join without a gap and give the whole text. Otherwise the
  // note stands between them, as in "… 1 byte left out …".
  void excerpt(const OutputExcerpt& text) {
    put(html_text(text.head));
    if (text.left_out > 0) {
      put("<span class=\"cut\">\xE2\x80\xA6 ", plural(text.left_out, "byte", "bytes"),
          " left out \xE2\x80\xA6</span>");
    }
    put(html_text(text.tail));
  }

  // The group a test ran in, shown beside its name; nothing for a test in none.
  static std::string group_tag(const TimelineTest& test) {
    if (test.group.empty()) return {};
    return " <span class=\"group\">group " + html_text(test.group) + "</span>";
  }

  // The test's record in the timeline, when it has one.
  const TimelineTest* timed(std::string_view name) {
    // The index is built at the first lookup, so a run with no failed or flaky entries never pays
    // for it, and later lookups need no scan of the timeline.
    if (by_name_.empty()) {
      // emplace keeps the entry already there, so when a name occurs twice the first record in the
      // timeline's order is the one found. The keys are views of the names, not copies.
      for (const TimelineTest& test : page_.timeline.tests) by_name_.emplace(test.name, &test);
    }
    const auto found = by_name_.find(name);
    return found == by_name_.end() ? nullptr : found->second;
  }

  void slowest() {
    std::vector<const TimelineTest*> ran;
    for (const TimelineTest& test : page_.timeline.tests) {
      if (test.outcome != TraceOutcome::Ignored) ran.push_back(&test);
    }
    const std::size_t shown = std::min(page_slowest_tests, ran.size());
    // Only the rows to be shown are put in order. Equal times are ordered by name, since
    // partial_sort does not keep the order of equals: times 5, 9, 9 for a, c, b give b, c, a.
    std::partial_sort(ran.begin(), ran.begin() + static_cast<std::ptrdiff_t>(shown), ran.end(),
                      [](const TimelineTest* a, const TimelineTest* b) {
                        return a->duration != b->duration ? a->duration > b->duration : a->name < b->name;
                      });
    put("<section id=\"slowest\">\n<h2>Slowest tests</h2>\n");
    // The return also guards ran.front() below, which needs at least one entry.
    if (shown == 0) {
      put("<p class=\"quiet\">No test ran.</p>\n</section>\n");
      return;
    }
    put("<table class=\"slowest\">\n<thead><tr><th class=\"rank\">#</th><th>test</th>"
        "<th class=\"test-time\">time</th><th class=\"share\"></th><th>outcome</th></tr></thead>\n<tbody>\n");
    // The first entry is the slowest after the sort. The floor of 1 prevents a division by zero
    // when every time is 0.
    const std::int64_t longest = std::max<std::int64_t>(1, ran.front()->duration);
    for (std::size_t i = 0; i < shown; ++i) {
      const TimelineTest& test = *ran[i];
      // A whole percentage from 0 to 100, multiplied before dividing so that the integer division
      // keeps it: 250 against a longest of 1000 gives 25. Tiny shares round down to 0, where the
      // style sheet's min-width still leaves a visible bar.
      const std::int64_t share = std::max<std::int64_t>(0, test.duration) * 100 / longest;
      // Another framework's test names its program and worker on hover.
      const std::string place = trace_worker_text(test, page_.timeline.pid, "");
      put("<tr><td class=\"rank\">", std::to_string(i + 1), "</td><td class=\"test-name\"",
          place.empty() ? std::string() : " title=\"" + html_text(place) + "\"", ">", name_text(test.name),
          group_tag(test), "</td><td class=\"test-time\">", trace_duration_text(test.duration),
          "</td><td class=\"share\"><span style=\"width:", std::to_string(share), "%\"></span></td><td>",
          tag(trace_outcome_word(test.outcome)), "</td></tr>\n");
    }
    put("</tbody>\n</table>\n</section>\n");
  }

  void timeline() {
    // The picture is markup, so it goes in as it is; html_text would show its source instead.
    put("<section id=\"timeline\">\n<h2>Timeline</h2>\n<div class=\"picture\">\n", trace_svg(page_.timeline),
        "</div>\n</section>\n");
  }

  void settings() {
    const RunPageSettings& settings = page_.settings;
    put("<section id=\"settings\">\n<h2>Settings</h2>\n<table class=\"settings\">\n");
    setting("program", "<code>" + html_text(settings.program) + "</code>");
    std::string arguments;
    for (const std::string& argument : settings.arguments) {
      // Testing the joined text is enough to place the spaces, because shell_word never returns an
      // empty string: the arguments "" and "-v" become '' -v.
      if (!arguments.empty()) arguments += ' ';
      arguments += shell_word(argument);
    }
    // Quoting for the shell comes first and html_text last, over the joined line, so a copied
    // command line reads back with the shell quoting intact.
    setting("arguments",
            settings.arguments.empty() ? std::string("none") : "<code>" + html_text(arguments) + "</code>");
    setting("threads", std::to_string(settings.threads));
    setting("isolation", html_text(settings.isolation));
    setting("time-out", settings.timeout ? html_text(*settings.timeout) + " s" : std::string("none"));
    setting("shuffle seed",
            settings.shuffle_seed ? std::to_string(*settings.shuffle_seed) : std::string("none"));
    // shard_total is read only when an index is set.
    setting("shard", settings.shard_index ? "index " + std::to_string(*settings.shard_index) + " of " +
                                                std::to_string(settings.shard_total) + " shards"
                                          : std::string("none"));
    setting("started", utc_time_text(settings.started_at));
    put("</table>\n</section>\n");
  }

  // The value is written as markup, so callers pass text from the run through html_text before
  // adding tags such as code.
  void setting(std::string_view name, const std::string& value_html) {
    put("<tr><th>", name, "</th><td>", value_html, "</td></tr>\n");
  }

  // Appends the pieces from left to right, each of which must convert to string_view, so numbers
  // go through std::to_string first. Temporary strings live until the call ends. All arguments are
  // evaluated before the first append, so an argument must not itself write to out_.
  template <class... Pieces>
  void put(const Pieces&... pieces) {
    (out_.append(std::string_view(pieces)), ...);
  }

  const RunPage& page_;
  std::unordered_map<std::string_view, const TimelineTest*> by_name_;  // filled when first asked
  std::string out_;
};

// Explicit ASCII ranges keep the answer independent of the locale. Whatever is not listed, such as
// a space, $, * or a byte of a non-ASCII character, makes shell_word quote the argument.
bool is_plain_shell_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("-_./=:,+@%").find(c) != std::string_view::npos;
}

}  // namespace

std::string utc_time_text(std::int64_t seconds_since_epoch) {
  using namespace std::chrono;
  const sys_seconds at{seconds{seconds_since_epoch}};
  // floor rounds towards the past, so the time of day is never negative: -1 falls on 1969-12-31
  // with 86399 seconds left, shown as 23:59:59. For 86461 the day is 1970-01-02 and the remaining
  // 61 seconds give 00:01:01.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{at - day};
  const auto two = [](long value) {
    return std::string(value < 10 ? "0" : "").append(std::to_string(value));
  };
  return std::to_string(static_cast<int>(date.year())) + "-" + two(static_cast<unsigned>(date.month())) +
         "-" + two(static_cast<unsigned>(date.day())) + " " + two(time.hours().count()) + ":" +
         two(time.minutes().count()) + ":" + two(time.seconds().count()) + " UTC";
}

// An empty argument must be quoted as well, or it would vanish from the command line.
std::string shell_word(std::string_view argument) {
  if (!argument.empty() && std::all_of(argument.begin(), argument.end(), is_plain_shell_character)) {
    return std::string(argument);
  }
  std::string quoted = "'";
  for (const char c : argument) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
      // added and the quoting opened again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Each call makes a fresh writer, as write requires, and the string returned owns its text, so the
// page need only live through the call.
std::string run_page_html(const RunPage& page) { return PageWriter(page).write(); }

}  // namespace testrun
