/*
 * Carries a test's outcome between processes as one string of length-prefixed fields. The sending
 * side calls fit_child_result_to_frame first, since encode_child_result writes texts of any
 * length, and decode_child_result takes the string apart in the same field order. A pass after
 * 1500 ns without a hint has "6:passed4:15000:0:1:0" after the head line. Decoding is strict: a
 * wrong head, a bad field or leftover bytes give no result at all.
 */
#include "testrun/process/child_result.h"

#include <charconv>
#include <cstdint>

namespace testrun {
namespace {

constexpr std::string_view frame_head = "testrun-result 1\n";
constexpr std::string_view kind_passed = "passed";
constexpr std::string_view kind_failed = "failed";
constexpr std::string_view kind_failed_without_text = "failed-without-text";
constexpr std::string_view kind_failed_cut_found = "failed-cut-found";
constexpr std::string_view kind_failed_cut_missing = "failed-cut-missing";

// Cuts `text` to `limit` bytes, ending with a line that says how many were left out.
void cut_with_note(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  const std::string note_start = "\n[... ";
  // 20 digits hold the largest 64-bit count, so the note needs at most 6 + 20 + 20 = 46 bytes.
  // With a limit of 100, a text of 250 bytes keeps 54, and the note reports 196 left out.
  const std::string note_end = " bytes left out ...]";
  // The note's own length, with room for the largest count.
  const std::size_t note_room = note_start.size() + 20 + note_end.size();
  // Guards the unsigned subtraction from wrapping; a limit of 46 or less keeps none of the text,
  // only the note.
  const std::size_t kept = limit > note_room ? limit - note_room : 0;
  const std::size_t left_out = text.size() - kept;
  text.resize(kept);
  text += note_start + std::to_string(left_out) + note_end;
}

void add_field(std::string& frame, std::string_view value) {
  frame += std::to_string(value.size());
  frame += ':';
  frame += value;
}

// Reads one field from the front of `rest`.
std::optional<std::string_view> take_field(std::string_view& rest) {
  // The first colon ends the length, and the value is then taken by count, so it may itself hold
  // colons or line feeds. From "6:passed1:0" this takes "passed" and leaves "1:0".
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 12) return std::nullopt;
  std::size_t length = 0;
  const auto [stop, error] = std::from_chars(rest.data(), rest.data() + colon, length);
  if (error != std::errc() || stop != rest.data() + colon) return std::nullopt;
  // Cannot wrap, because the colon lies inside `rest`. Comparing this way round also avoids adding
  // to a length that came from the frame.
  if (rest.size() - colon - 1 < length) return std::nullopt;
  const std::string_view value = rest.substr(colon + 1, length);
  rest.remove_prefix(colon + 1 + length);
  return value;
}

}  // namespace

void fit_child_result_to_frame(ChildResult& result, const TestDescriptor& descriptor,
                               TravellingLimits limits) {
  if (!result.failure) return;
  CaughtFailure& failure = *result.failure;
  cut_with_note(failure.type_name, limits.type_name);
  // A text that travels whole leaves holds_expected_text as it was; the receiver can search the
  // text itself.
  if (!failure.text || failure.text->size() <= limits.text) return;
  if (const auto* containing = std::get_if<ExpectFailureContaining>(&descriptor.expected_failure)) {
    // Must come before the cut below, which may remove the very part that matches.
    failure.holds_expected_text = failure.text->find(containing->text) != std::string::npos;
  }
  cut_with_note(*failure.text, limits.text);
}

std::string encode_child_result(const ChildResult& result) {
  std::string frame(frame_head);
  std::string_view kind = kind_passed;
  if (result.failure) {
    const std::optional<bool> holds = result.failure->holds_expected_text;
    // The missing text is tested first because it travels as an empty field; only the kind tells
    // it from a failure whose text is empty.
    kind = !result.failure->text ? kind_failed_without_text
           : !holds              ? kind_failed
           : *holds              ? kind_failed_cut_found
                                 : kind_failed_cut_missing;
  }
  add_field(frame, kind);
  // A negative time is sent as 0, since the decoder refuses a minus sign's value.
  add_field(frame, std::to_string(result.exec_time.count() < 0 ? 0 : result.exec_time.count()));
  add_field(frame, result.failure && result.failure->text ? *result.failure->text : std::string_view());
  add_field(frame, result.failure ? result.failure->type_name : std::string_view());
  add_field(frame, result.wrote_backtrace_hint ? "1" : "0");
  return frame;
}

std::optional<ChildResult> decode_child_result(std::string_view frame) {
  if (frame.substr(0, frame_head.size()) != frame_head) return std::nullopt;
  std::string_view rest = frame.substr(frame_head.size());
  std::string_view fields[5];
  for (std::string_view& field : fields) {
    const std::optional<std::string_view> value = take_field(rest);
    if (!value) return std::nullopt;
    field = *value;
  }
  if (!rest.empty()) return std::nullopt;
  const auto& [kind, exec_ns, text, type_name, hint] = fields;

  ChildResult result;
  if (kind == kind_failed) {
    result.failure = CaughtFailure{std::string(text), std::string(type_name)};
  } else if (kind == kind_failed_cut_found || kind == kind_failed_cut_missing) {
    result.failure = CaughtFailure{std::string(text), std::string(type_name), kind == kind_failed_cut_found};
  } else if (kind == kind_failed_without_text) {
    // Fields that contradict the kind make the frame malformed: no text may come with this kind,
    // and neither text nor type name with "passed".
    if (!text.empty()) return std::nullopt;
    result.failure = CaughtFailure{std::nullopt, std::string(type_name)};
  } else if (kind != kind_passed || !text.empty() || !type_name.empty()) {
    return std::nullopt;
  }
  std::int64_t nanos = 0;
  const auto [stop, error] = std::from_chars(exec_ns.data(), exec_ns.data() + exec_ns.size(), nanos);
  // from_chars stops at the first character that is no digit, so "12x" is caught by the `stop`
  // comparison, and "-5" by the sign check.
  if (exec_ns.empty() || error != std::errc() || stop != exec_ns.data() + exec_ns.size() || nanos < 0) {
    return std::nullopt;
  }
  result.exec_time = std::chrono::nanoseconds(nanos);
  if (hint != "0" && hint != "1") return std::nullopt;
  result.wrote_backtrace_hint = hint == "1";
  return result;
}

}  // namespace testrun
