/*
 * Turns a test's result into a byte frame and back, so it can cross a pipe between processes. The
 * encoder writes five length-prefixed fields in a fixed order, and the decoder reads them back in
 * that order, then checks each one's meaning. Both sides share the constants below, so a change to
 * the order or wording must reach both functions.
 */
#include "testrun/isolation/child_result.h"

#include <charconv>
#include <cstdint>

namespace testrun {
namespace {

constexpr std::string_view frame_head = "testrun-result 1\n";
constexpr std::string_view kind_passed = "passed";
constexpr std::string_view kind_failed = "failed";
constexpr std::string_view kind_failed_without_text = "failed-without-text";

// The length goes first, so a value may itself hold colons or newlines: "a:b" becomes "3:a:b".
void add_field(std::string& frame, std::string_view value) {
  frame += std::to_string(value.size());
  frame += ':';
  frame += value;
}

// Reads one field from the front of `rest`.
std::optional<std::string_view> take_field(std::string_view& rest) {
  const std::size_t colon = rest.find(':');
  // At most twelve digits may precede the colon, and an empty length is refused.
  if (colon == std::string_view::npos || colon == 0 || colon > 12) return std::nullopt;
  std::size_t length = 0;
  const auto [stop, error] = std::from_chars(rest.data(), rest.data() + colon, length);
  if (error != std::errc() || stop != rest.data() + colon) return std::nullopt;
  // The colon lies inside `rest`, so this subtraction cannot wrap, whereas adding an unchecked
  // length to an offset could.
  if (rest.size() - colon - 1 < length) return std::nullopt;
  const std::string_view value = rest.substr(colon + 1, length);
  rest.remove_prefix(colon + 1 + length);
  return value;
}

}  // namespace

std::string encode_child_result(const ChildResult& result) {
  std::string frame(frame_head);
  std::string_view kind = kind_passed;
  // An empty text still counts as a text; only the kind tells it apart from none.
  if (result.failure) kind = result.failure->text ? kind_failed : kind_failed_without_text;
  add_field(frame, kind);
  // A negative duration is sent as 0, because the decoder refuses negative numbers.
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
  // Bytes after the fifth field make the whole frame invalid.
  if (!rest.empty()) return std::nullopt;
  const auto& [kind, exec_ns, text, type_name, hint] = fields;

  ChildResult result;
  if (kind == kind_failed) {
    result.failure = CaughtFailure{std::string(text), std::string(type_name)};
  } else if (kind == kind_failed_without_text) {
    if (!text.empty()) return std::nullopt;
    result.failure = CaughtFailure{std::nullopt, std::string(type_name)};
  } else if (kind != kind_passed || !text.empty() || !type_name.empty()) {
    return std::nullopt;
  }
  std::int64_t nanos = 0;
  const auto [stop, error] = std::from_chars(exec_ns.data(), exec_ns.data() + exec_ns.size(), nanos);
  if (exec_ns.empty() || error != std::errc() || stop != exec_ns.data() + exec_ns.size() || nanos < 0) {
    return std::nullopt;
  }
  result.exec_time = std::chrono::nanoseconds(nanos);
  if (hint != "0" && hint != "1") return std::nullopt;
  result.wrote_backtrace_hint = hint == "1";
  return result;
}

}  // namespace testrun
