/*
 * Draws a timeline as one static SVG in which time runs left to right, each lane is a row and each
 * test a bar. Picture appends markup to one string in painting order, so later parts lie over
 * earlier ones: background and legend, lane stripes, axis, bars, names, marks. Horizontal
 * positions of bars, ticks and marks come from one scale that maps the run's length onto the plot,
 * and the names are placed by the same geometry, which lets them avoid bars and each other. The
 * duration and worker texts are also offered to other code.
 */
#include "testrun/reports/trace_svg.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

#include "testrun/reports/xml_text.h"

namespace testrun {
namespace {

// Layout, in pixels.
constexpr double picture_width = 1200;
constexpr double plot_left = 64;  // lane names stand left of it
constexpr double plot_right = 1184;
constexpr double plot_top = 84;  // the first lane's top
constexpr double lane_height = 20;
// From one lane's top to the next: 20 px of bar and 6 px between bars.
constexpr double lane_pitch = 26;
constexpr double bottom_margin = 28;
constexpr double thinnest_bar = 0.5;        // every test stays visible
constexpr double thinnest_labelled = 2;     // thinner bars carry no name
constexpr double separated_bar = 3;         // wider bars leave a gap after them
constexpr double char_width = 6.2;          // average advance at the 11 px font
constexpr std::size_t labelled_tests = 20;  // the slowest ones
constexpr std::size_t longest_label = 48;   // characters of a name before "…"
constexpr std::int64_t wanted_ticks = 10;

struct OutcomeStyle {
  TraceOutcome outcome;
  const char* css_class;
};

// The legend follows this order, and the letters must match the classes in the style element that
// head() writes.
constexpr std::array<OutcomeStyle, 5> styles{{
    {TraceOutcome::Passed, "p"},
    {TraceOutcome::Failed, "f"},
    {TraceOutcome::Ignored, "i"},
    {TraceOutcome::TimedOut, "t"},
    {TraceOutcome::Measured, "m"},
}};

const char* css_class(TraceOutcome outcome) {
  for (const OutcomeStyle& style : styles) {
    if (style.outcome == outcome) return style.css_class;
  }
  // An outcome absent from the table is coloured as a failure, so it stands out instead of losing
  // its fill.
  return "f";
}

// A coordinate with at most two decimals and no trailing zeros.
std::string number(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  // A value too long for the buffer becomes "0", which keeps the attribute well formed.
  if (error != std::errc()) return "0";
  std::string text(buffer, end);
  // "12.50" becomes "12.5" and "84.00" becomes "84"; without the point check, zeros of a whole
  // number could be cut.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A tiny negative such as -0.001 is written as "-0.00" and stripped to "-0".
  if (text == "-0") text = "0";
  return text;
}

// Whole units and up to three decimals, trailing zeros dropped.
std::string in_unit(std::int64_t nanoseconds, std::int64_t unit, std::string_view unit_name) {
  std::string text = std::to_string(nanoseconds / unit);
  const std::int64_t thousandth = unit / 1000;
  // For nanoseconds the unit is 1 and a thousandth of it is 0, so this check also prevents a
  // division by zero.
  if (thousandth > 0) {
    // Further digits are cut, not rounded: 1'234'900 ns in ms leaves 234'900, and divided by 1'000
    // that is 234, giving "1.234 ms".
    if (const std::int64_t fraction = (nanoseconds % unit) / thousandth; fraction != 0) {
      std::string digits = std::to_string(fraction);
      // Puts back leading zeros that the number lost: 1'050'000 ns in ms has the fraction 50,
      // padded to "050" and trimmed to "05", giving "1.05 ms". Without the padding it would read
      // "1.5 ms".
      digits.insert(0, 3 - digits.size(), '0');
      while (digits.back() == '0') digits.pop_back();
      text += '.' + digits;
    }
  }
  text += ' ';
  text += unit_name;
  return text;
}

struct Unit {
  std::int64_t size;
  std::string_view name;
};

// Picks the largest unit that the value fills at least once; zero and anything below 1'000 stay in
// nanoseconds.
Unit unit_for(std::int64_t nanoseconds) {
  if (nanoseconds >= 1'000'000'000) return {1'000'000'000, "s"};
  if (nanoseconds >= 1'000'000) return {1'000'000, "ms"};
  if (nanoseconds >= 1'000) return {1'000, "\xC2\xB5s"};
  return {1, "ns"};
}

// The tick step: 1, 2 or 5 times a power of ten, giving at most about ten ticks.
std::int64_t tick_step(std::int64_t length) {
  // At least 1, since a step of 0 would keep axis() on the same tick forever. For a length of
  // 1'234'000'000 ns the rough step is 123'400'000, the power reaches 100'000'000 and factor 2 is
  // the first to cover it: ticks every 200 ms, seven in all.
  const std::int64_t rough = std::max<std::int64_t>(1, length / wanted_ticks);
  std::int64_t power = 1;
  while (power <= rough / 10) power *= 10;
  for (const std::int64_t factor : {1, 2, 5}) {
    if (power * factor >= rough) return power * factor;
  }
  // Reached when the rough step is over 5 times the power: 60'000'000 has the power 10'000'000 and
  // steps by 100'000'000.
  return power * 10;
}

// At most `longest_label` characters of the (already decoded) name, then "…".
std::string shortened(std::string_view decoded) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and start no character, so the cut below
    // falls between characters.
    if ((static_cast<unsigned char>(decoded[i]) & 0xC0) == 0x80) continue;
    // The count is compared before it grows, so the start of the 49th character triggers the cut
    // and a name of exactly 48 stays whole.
    if (characters++ == longest_label) return std::string(decoded.substr(0, i)) + "\xE2\x80\xA6";
  }
  return std::string(decoded);
}

// Counts code points rather than bytes, so that accented or non-Latin names are not estimated too
// wide.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

class Picture {
 public:
  // A length of at least 1 keeps x_of from dividing by zero in an empty run. The height follows
  // the lanes: four give 84 + 104 + 28 = 216 px.
  explicit Picture(const Timeline& timeline)
      : timeline_(timeline),
        length_(std::max<std::int64_t>(1, timeline.length)),
        height_(plot_top + static_cast<double>(timeline.lane_count) * lane_pitch + bottom_margin) {}

  std::string draw() {
    head();
    lanes();
    axis();
    bars();
    labels();
    marks();
    put("</svg>\n");
    // Moves the text out, so a Picture is good for one drawing.
    return std::move(out_);
  }

 private:
  double x_of(std::int64_t at) const {
    // Converted to double before multiplying, which avoids integer overflow and truncation. At 250
    // of a length of 1000, x is 64 + 250 * 1120 / 1000 = 344.
    return plot_left + static_cast<double>(at) * (plot_right - plot_left) / static_cast<double>(length_);
  }
  static double y_of(std::size_t lane) { return plot_top + static_cast<double>(lane) * lane_pitch; }
  double bar_width(const TimelineTest& test) const {
    // A test of zero duration still gets half a pixel, so a bar can reach slightly past the test's
    // real end.
    return std::max(thinnest_bar, x_of(test.start + test.duration) - x_of(test.start));
  }

  // Wide bars end a pixel early, so that tests run back to back stay apart.
  double drawn_width(const TimelineTest& test) const {
    const double width = bar_width(test);
    // A bar of 10 px is drawn 9 wide, while one of 3 px or less keeps its full width, as the gap
    // would take too much of it.
    return width > separated_bar ? width - 1 : width;
  }

  void head() {
    put(R"(<svg xmlns="http://www.w3.org/2000/svg" width=")", number(picture_width), "\" height=\"",
        number(height_), "\" viewBox=\"0 0 ", number(picture_width), " ", number(height_),
        "\" font-family=\"sans-serif\" font-size=\"11\">\n");
    // Uses the timeline's own length, not the raised `length_`, so that a run of no duration reads
    // "0 ns".
    const std::string summary =
        std::to_string(timeline_.tests.size()) + " tests on " + std::to_string(timeline_.lane_count) +
        (timeline_.lane_count == 1 ? " lane in " : " lanes in ") + trace_duration_text(timeline_.length);
    put("<title>", xml_attribute(timeline_.process_name), ": ", summary, "</title>\n");
    // Class l paints a white outline beneath the letters, which keeps names readable over bars,
    // and ignores the pointer so that hovering still reaches the bar's tooltip.
    put("<style>.p{fill:#66bb6a}.f{fill:#ef5350}.i{fill:#bdbdbd}.t{fill:#ffa726}.m{fill:#42a5f5}"
        ".l{paint-order:stroke;stroke:#fff;stroke-width:3px;stroke-linejoin:round;pointer-events:none}"
        ".g{stroke:#ddd}</style>\n");
    put("<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n");
    put("<text x=\"", number(plot_left), "\" y=\"22\" font-size=\"14\" font-weight=\"bold\">",
        xml_attribute(timeline_.process_name), "</text>\n");
    put("<text x=\"", number(plot_right), "\" y=\"22\" text-anchor=\"end\">", summary, "</text>\n");
    legend();
  }

  void legend() {
    double x = plot_left;
    for (const OutcomeStyle& style : styles) {
      const auto count = static_cast<std::size_t>(
          std::count_if(timeline_.tests.begin(), timeline_.tests.end(),
                        [&](const TimelineTest& test) { return test.outcome == style.outcome; }));
      // Measured benchmarks appear only in runs that have them.
      if (style.outcome == TraceOutcome::Measured && count == 0) continue;
      std::string text(trace_outcome_word(style.outcome));
      text += ' ';
      text += std::to_string(count);
      put("<rect class=\"", style.css_class, "\" x=\"", number(x),
          "\" y=\"34\" width=\"12\" height=\"12\"/><text x=\"", number(x + 16), "\" y=\"44\">", text,
          "</text>\n");
      // Steps past the 12 px swatch with its 4 px gap, the estimated text width and 18 px of
      // space: a text of 9 bytes moves x by 16 + 55.8 + 18 = 89.8.
      x += 16 + static_cast<double>(text.size()) * char_width + 18;
    }
  }

  void lanes() {
    for (std::size_t lane = 0; lane < timeline_.lane_count; ++lane) {
      const double y = y_of(lane);
      // The stripe reaches 2 px above and below the bars; at 24 px high with a pitch of 26, it
      // leaves 2 px between stripes.
      put("<rect x=\"", number(plot_left), "\" y=\"", number(y - 2), "\" width=\"",
          number(plot_right - plot_left), "\" height=\"", number(lane_height + 4), "\" fill=\"",
          (lane % 2 == 0 ? "#f4f4f4" : "#fafafa"), "\"/><text x=\"", number(plot_left - 8), "\" y=\"",
          number(y + 14), "\" text-anchor=\"end\">lane ", std::to_string(lane), "</text>\n");
    }
  }

  void axis() {
    const std::int64_t step = tick_step(length_);
    // Chosen from the step, not the length, so that each label divides evenly: with a step of 200
    // ms, the tick at 1.2 s reads "1200 ms".
    const Unit unit = unit_for(step);
    const double bottom = y_of(timeline_.lane_count);
    for (std::int64_t at = 0; at <= length_; at += step) {
      const std::string x = number(x_of(at));
      std::string text = "0";
      if (at != 0) {
        text = std::to_string(at / unit.size);
        text += ' ';
        text += unit.name;
      }
      put("<line class=\"g\" x1=\"", x, "\" y1=\"", number(plot_top - 8), "\" x2=\"", x, "\" y2=\"",
          number(bottom), "\"/><text x=\"", x, "\" y=\"", number(plot_top - 12), "\" text-anchor=\"middle\">",
          text, "</text>\n");
    }
  }

  void bars() {
    for (const TimelineTest& test : timeline_.tests) {
      put("<rect class=\"", css_class(test.outcome), "\" x=\"", number(x_of(test.start)), "\" y=\"",
          number(y_of(test.lane)), "\" width=\"", number(drawn_width(test)), "\" height=\"",
          number(lane_height), "\"><title>", xml_attribute(test.name), "&#xA;",
          trace_duration_text(test.duration), ", ", trace_outcome_word(test.outcome),
          test.group.empty() ? std::string() : ", group " + xml_attribute(test.group),
          xml_attribute(trace_worker_text(test, timeline_.pid, "\n")), "</title></rect>\n");
    }
  }

  // Whether [from, to) on `lane` crosses the bar of a test other than `own`.
  bool crosses_another_bar(std::size_t lane, double from, double to, const TimelineTest& own) const {
    return std::any_of(timeline_.tests.begin(), timeline_.tests.end(), [&](const TimelineTest& test) {
      // Compared by address, since names may repeat; `own` must therefore be an element of the
      // timeline's tests, not a copy.
      if (&test == &own || test.lane != lane) return false;
      const double bar_from = x_of(test.start);
      // Both ranges are half-open, so a name that merely touches a bar's edge does not cross it.
      return bar_from < to && from < bar_from + bar_width(test);
    });
  }

  // The slowest tests' names, inside their bars where they fit, else beside them
  // where no other bar is; never over another name or bar. A name that fits nowhere
  // is left out: its bar's tooltip holds it.
  void labels() {
    std::vector<const TimelineTest*> slowest;
    slowest.reserve(timeline_.tests.size());
    for (const TimelineTest& test : timeline_.tests) slowest.push_back(&test);
    const std::size_t count = std::min(labelled_tests, slowest.size());
    // Orders only the slowest `count` tests and leaves the rest unsorted. Tests of equal duration
    // may come in either order.
    std::partial_sort(slowest.begin(), slowest.begin() + static_cast<std::ptrdiff_t>(count), slowest.end(),
                      [](const TimelineTest* a, const TimelineTest* b) { return a->duration > b->duration; });
    struct Span {
      std::size_t lane;
      double from;
      double to;
    };
    std::vector<Span> taken;
    for (std::size_t i = 0; i < count; ++i) {
      const TimelineTest& test = *slowest[i];
      const double width = bar_width(test);
      if (width < thinnest_labelled) continue;
      // The name is decoded before it is shortened, because shortened() finds characters by their
      // UTF-8 lead bytes. The duration is added afterwards, so it is never cut off.
      std::string text = shortened(xml_characters(test.name));
      text += " (";
      text += trace_duration_text(test.duration);
      text += ')';
      std::replace_if(
          text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
      const double text_width = static_cast<double>(character_count(text)) * char_width;
      const double bar_from = x_of(test.start);
      const double bar_to = bar_from + width;
      const auto free_beside = [&](double at) {
        return at >= plot_left && at + text_width <= plot_right &&
               !crosses_another_bar(test.lane, at, at + text_width, test);
      };
      double from = 0;
      // Leaves 3 px on each side: "a (5 ms)" has 8 characters, about 49.6 px, and goes inside from
      // a width of 55.6 px. Otherwise the right side is tried before the left.
      if (text_width + 6 <= width) {
        from = bar_from + 3;
      } else if (free_beside(bar_to + 4)) {
        from = bar_to + 4;
      } else if (free_beside(bar_from - 4 - text_width)) {
        from = bar_from - 4 - text_width;
      } else {
        continue;
      }
      const Span span{test.lane, from, from + text_width};
      // Two names can claim the same empty stretch between bars, which the bar check cannot see.
      // Slower tests come first, so they keep the place and the later name is left out.
      const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const Span& other) {
        return other.lane == span.lane && other.from < span.to && span.from < other.to;
      });
      if (overlaps) continue;
      taken.push_back(span);
      put("<text class=\"l\" x=\"", number(from), "\" y=\"", number(y_of(test.lane) + 14), "\">",
          xml_attribute(text), "</text>\n");
    }
  }

  void marks() {
    for (const TimelineMark& mark : timeline_.marks) {
      const double x = x_of(mark.at);
      if (mark.kind == MarkKind::FailFastStop) {
        // Runs from just above the first lane through all of them, because the stop concerns the
        // whole run.
        put("<line x1=\"", number(x), "\" y1=\"", number(plot_top - 4), "\" x2=\"", number(x), "\" y2=\"",
            number(y_of(timeline_.lane_count)),
            "\" stroke=\"#b71c1c\" stroke-width=\"2\" stroke-dasharray=\"4 3\"><title>fail-fast stop after ",
            xml_attribute(mark.test), "</title></line>\n");
      } else {
        const double y = y_of(mark.lane);
        // A small triangle pointing down: 8 px wide from 2 px above the lane's top, with its tip
        // at x, 4 px into the bar.
        put("<path d=\"M", number(x - 4), " ", number(y - 2), "h8l-4 6z\" fill=\"#333\"><title>",
            xml_attribute(mark.test), " running long</title></path>\n");
      }
    }
  }

  // Appends the pieces in argument order. Each must convert to a string_view, so numbers go
  // through number() or std::to_string first.
  template <class... Pieces>
  void put(const Pieces&... pieces) {
    (out_.append(std::string_view(pieces)), ...);
  }

  // Held by reference, so the timeline must outlive the Picture.
  const Timeline& timeline_;
  std::int64_t length_;
  double height_;
  std::string out_;
};

}  // namespace

// The value picks its own unit: 1'500'000 gives "1.5 ms" and 0 gives "0 ns".
std::string trace_duration_text(std::int64_t nanoseconds) {
  const Unit unit = unit_for(nanoseconds);
  return in_unit(nanoseconds, unit.size, unit.name);
}

// Empty for a test without a program, so callers can append it unconditionally; `before` is the
// separator and appears only with text after it. With "\n", program "suite" and pid 42 unlike the
// runner's, it gives a new line reading "suite, worker 42".
std::string trace_worker_text(const TimelineTest& test, std::int64_t runner_pid, std::string_view before) {
  if (test.program.empty()) return {};
  std::string text(before);
  text += test.program;
  if (test.pid != runner_pid) {
    text += ", worker ";
    text += std::to_string(test.pid);
  }
  return text;
}

std::string trace_svg(const Timeline& timeline) { return Picture(timeline).draw(); }

}  // namespace testrun
