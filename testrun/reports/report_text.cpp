/*
 * Turns durations, benchmark figures and test names into the text that reports show, and sends
 * pieces of text to an output. The number helpers build on fixed_text: times pass through
 * seconds_of first, and samples_text groups its figures with thousands_text. The two write
 * functions flush after each piece and return the first error they meet.
 */
#include "testrun/reports/report_text.h"

#include <cmath>
#include <cstdio>

namespace testrun {
namespace {

// `value` with `decimals` decimals, zero-padded on the left to `width` characters.
std::string fixed_text(double value, int decimals, int width = 0) {
  // The first call just measures. The buffer then needs one more byte for the terminating NUL,
  // which the final resize drops again.
  const int size = std::snprintf(nullptr, 0, "%0*.*f", width, decimals, value);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%0*.*f", width, decimals, value);
  text.resize(static_cast<std::size_t>(size));
  return text;
}

// Whole seconds plus the remaining nanoseconds as a fraction.
double seconds_of(std::chrono::nanoseconds time) {
  // 1.5 s becomes 1 + 500000000 / 1e9, so the fraction survives the conversion.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(time);
  const auto rest = time - whole;
  return static_cast<double>(whole.count()) + static_cast<double>(rest.count()) / 1e9;
}

}  // namespace

std::string test_time_text(std::chrono::nanoseconds time) { return fixed_text(seconds_of(time), 3) + "s"; }

std::string suite_time_text(std::chrono::nanoseconds time) { return fixed_text(seconds_of(time), 2) + "s"; }

std::string thousands_text(double value) {
  // Round to the two decimals shown before grouping, so that a units group never
  // rounds up to "1000.00" (999999.999 is "1,000,000.00", not "999,1000.00").
  value = std::round(value * 100) / 100;
  // 1234567.891 is first rounded to 1234567.89. The 1e9 step is skipped, 1e6 gives "1," and leaves
  // 234567.89, 1e3 gives "234," and leaves 567.89, for "1,234,567.89".
  std::string text;
  bool group_written = false;
  for (const double group : {1e9, 1e6, 1e3}) {
    const double quotient = std::floor(value / group);
    if (!group_written && !(quotient >= 1)) continue;
    // Later groups hold fewer than 1000, so the padding is exactly three digits.
    text += fixed_text(quotient, 0, group_written ? 3 : 0);
    text += ',';
    group_written = true;
    value = std::fmod(value, group);
  }
  // Six characters are three digits, the point and two decimals, so 1000005 ends in "005.00".
  text += fixed_text(value, 2, group_written ? 6 : 0);
  return text;
}

std::string samples_text(const BenchSamples& samples) {
  std::string median = thousands_text(samples.median);
  // Padding on the left lines up medians of up to 14 characters; longer ones are kept whole.
  if (median.size() < 14) median.insert(0, 14 - median.size(), ' ');
  std::string text = median + " ns/iter (+/- " + thousands_text(samples.deviation) + ")";
  if (samples.mb_per_second != 0) {
    text += " = " + std::to_string(samples.mb_per_second) + " MB/s";
  }
  return text;
}

std::string_view test_mode(const TestDescriptor& descriptor) {
  // The order decides which mode is shown: an ignored test has none, and an expected panic comes
  // before both compile modes.
  if (descriptor.ignore) return {};
  if (!std::holds_alternative<ExpectNoFailure>(descriptor.expected_failure)) return "should panic";
  if (descriptor.expects_build_failure) return "compile fail";
  if (descriptor.build_only) return "compile";
  return {};
}

std::string test_name_piece(const TestDescriptor& descriptor, std::size_t name_width) {
  std::string name(descriptor.name);
  // Padding goes before the mode and never shortens a name: "ab" at width 4 gives "test ab   ...
  // ".
  if (descriptor.name_padding == NamePadding::PadOnRight && name.size() < name_width) {
    name.append(name_width - name.size(), ' ');
  }
  const std::string_view mode = test_mode(descriptor);
  if (mode.empty()) return "test " + name + " ... ";
  return "test " + name + " - " + std::string(mode) + " ... ";
}

IoResult write_piece(ReportOutput& output, std::string_view piece) {
  if (IoResult written = output.write(piece); !written.ok()) return written;
  // A piece may end without a newline, such as a name awaiting its result, so it is flushed to
  // show at once.
  return output.flush();
}

IoResult write_coloured(ReportOutput& output, std::string_view word, unsigned colour, bool use_colour) {
  // Without a colour terminal the word is still written, just plain.
  ColourTerminal* terminal = use_colour ? output.colour_terminal() : nullptr;
  if (terminal == nullptr) return write_piece(output, word);
  if (IoResult set = terminal->set_foreground(colour); !set.ok()) return set;
  if (IoResult written = terminal->write(word); !written.ok()) return written;
  if (IoResult reset = terminal->reset(); !reset.ok()) return reset;
  return terminal->flush();
}

}  // namespace testrun
