/*
 * Turns a byte stream cut at arbitrary points into events. feed gathers a line in partial_ across
 * calls and, at each newline, hands it to parse_stream_line, which splits it into pairs and
 * decodes their values. Bytes after the last newline stay in partial_ and yield no event until a
 * later call completes them.
 */
#include "testrun/programs/gtest_stream.h"

namespace testrun {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string_view> StreamEvent::field(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string url_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the '%': in "a%4" i is 1 and 3 < 3 fails, so the '%' is copied.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(text[i]);
  }
  return decoded;
}

StreamEvent parse_stream_line(std::string_view line) {
  StreamEvent parsed;
  while (true) {
    const std::size_t amp = line.find('&');
    const std::string_view pair = line.substr(0, amp);
    const std::size_t equals = pair.find('=');
    std::string key(pair.substr(0, equals));
    // Decoded only after the split, so that an escaped "%26" or "%3D" in a value never acts as a
    // separator. Keys are not decoded.
    std::string value =
        equals == std::string_view::npos ? std::string() : url_decode(pair.substr(equals + 1));
    // The first non-empty event wins; a later one is kept among the fields.
    if (key == "event" && parsed.event.empty()) {
      parsed.event = std::move(value);
    } else if (!pair.empty()) {
      parsed.fields.emplace_back(std::move(key), std::move(value));
    }
    if (amp == std::string_view::npos) break;
    line.remove_prefix(amp + 1);
  }
  return parsed;
}

std::vector<StreamEvent> StreamLines::feed(std::string_view bytes) {
  std::vector<StreamEvent> events;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // Memory stays bounded while line_bytes_ counts on: with a limit of 4, "abcdef" keeps "abcd",
    // counts 6 and is marked cut.
    if (partial_.size() < line_limit_) partial_.append(piece.substr(0, line_limit_ - partial_.size()));
    line_bytes_ += piece.size();
    if (end == std::string_view::npos) break;
    std::string_view line = partial_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    StreamEvent event = parse_stream_line(line);
    event.cut = line_bytes_ > line_limit_;
    events.push_back(std::move(event));
    partial_.clear();
    line_bytes_ = 0;
    bytes.remove_prefix(end + 1);
  }
  return events;
}

}  // namespace testrun
