/*
 * Turns raw frames into text by first choosing which run of frames to show, then resolving each
 * one through locate and passing its line to the sink in pieces. write_backtrace does the choosing
 * and write_frame lays out one line. Numbers are formatted in small stack buffers, so the code
 * here builds no string on the way to the sink. backtrace_text takes the same path with a sink
 * that appends to a string, which keeps the two forms identical.
 */
#include "testrun/symbols/backtrace_text.h"

#include "testrun/symbols/process_symbols.h"

namespace testrun::symbols {
namespace {

// The qualified name of a demangled function, without the return type that a
// template's name begins with: what follows the last space outside brackets before
// the parameter list.
std::string_view qualified_name(std::string_view function) {
  // For "void ns::f<int, long>(char)" the space at index 4 moves start to 5, the space at depth 1
  // is passed over, and the parenthesis ends the scan. The result is "ns::f<int, long>(char)": the
  // parameters stay, which does not matter to a prefix test.
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i < function.size(); ++i) {
    const char c = function[i];
    if (c == '<' || c == '[') {
      ++depth;
    } else if ((c == '>' || c == ']') && depth > 0) {
      --depth;
    } else if (depth == 0 && c == '(') {
      // "(anonymous namespace)" is part of a name, not its parameters.
      if (function.substr(i).starts_with("(anonymous namespace)")) {
        i += std::string_view("(anonymous namespace)").size() - 1;
        continue;
      }
      break;
    } else if (depth == 0 && c == ' ') {
      start = i + 1;
    }
  }
  return function.substr(start);
}

bool is_runner_frame(const FrameLocation& location) {
  return qualified_name(location.function).starts_with("testrun::");
}

void write_number(TextSink sink, std::uint64_t value, unsigned base) {
  // A 64-bit value takes at most 20 decimal or 16 hexadecimal digits, so 24 is enough for both
  // bases used here. Digits come out lowest first (26 in base 16 gives "a", then "1") and are
  // reversed below.
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  char text[24];
  for (std::size_t i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  sink.write(sink.context, std::string_view(text, count));
}

void write_frame(const FrameLocation& location, std::uintptr_t address, std::string_view call_site_file,
                 std::uint32_t call_site_line, TextSink sink) {
  sink.write(sink.context, "  ");
  // A given call site wins over the line table; file and line are chosen by the same test so that
  // they stay a pair.
  const std::string_view file = !call_site_file.empty() ? call_site_file
                                : location.line         ? location.line->file
                                                        : std::string_view{};
  const std::uint32_t line = !call_site_file.empty() ? call_site_line
                             : location.line         ? location.line->line
                                                     : 0;
  if (!location.function.empty() && !file.empty()) {
    sink.write(sink.context, location.function);
    sink.write(sink.context, " at ");
    sink.write(sink.context, file);
    sink.write(sink.context, ":");
    write_number(sink, line, 10);
    sink.write(sink.context, "\n");
    return;
  }
  if (!location.function.empty()) {
    sink.write(sink.context, location.function);
    sink.write(sink.context, " in ");
  }
  if (location.module.empty()) {
    sink.write(sink.context, "0x");
    write_number(sink, address, 16);
  } else {
    sink.write(sink.context, location.module);
    sink.write(sink.context, "+0x");
    write_number(sink, location.offset, 16);
  }
  sink.write(sink.context, "\n");
}

}  // namespace

void write_backtrace(std::span<const RawFrame> frames, const FrameCut& cut, TextSink sink) {
  std::size_t first = 0;
  if (cut.from_interrupted_frame) {
    while (first < frames.size() && !frames[first].interrupted) ++first;
    if (first == frames.size()) first = 0;  // the unwinder did not pass the signal's frame
  }
  // Counts on from the interrupted frame when both cuts are set. If only runner frames remain,
  // first reaches the end and not even the heading is written.
  if (cut.past_runner_frames_on_top) {
    while (first < frames.size() && is_runner_frame(locate(frames[first].instruction()))) ++first;
  }
  bool wrote_heading = false;
  for (std::size_t i = first; i < frames.size() && i - first < backtrace_frame_limit; ++i) {
    const FrameLocation location = locate(frames[i].instruction());
    // The first kept frame is exempt, since it may be the runner's own when the cut on top was not
    // asked for.
    if (i > first && is_runner_frame(location)) break;
    if (!wrote_heading) {
      sink.write(sink.context, "backtrace (innermost call first):\n");
      wrote_heading = true;
    }
    const bool call_site = i == first && cut.call_site_line != 0;
    write_frame(location, frames[i].instruction(), call_site ? cut.call_site_file : std::string_view{},
                cut.call_site_line, sink);
  }
}

std::string backtrace_text(std::span<const RawFrame> frames, const FrameCut& cut) {
  std::string text;
  write_backtrace(frames, cut,
                  TextSink{[](void* context, std::string_view piece) {
                             // The lambda captures nothing, as it must to become a plain function
                             // pointer; the string reaches it through the context.
                             static_cast<std::string*>(context)->append(piece);
                           },
                           &text});
  return text;
}

}  // namespace testrun::symbols
