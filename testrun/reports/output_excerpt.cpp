#include "testrun/reports/output_excerpt.h"

namespace testrun {
namespace {

// How far a cut moves back (or forward) to fall just after a line end.
constexpr std::size_t line_search = 256;
// How far a cut moves to fall between UTF-8 characters: a character has at most
// three continuation bytes.
constexpr std::size_t character_search = 3;

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The end of the head: at most `at`, just after a line end near it, else at a
// character's first byte.
std::size_t head_end(std::string_view text, std::size_t at) {
  const std::size_t lowest = at > line_search ? at - line_search : 0;
  for (std::size_t end = at; end > lowest; --end) {
    if (text[end - 1] == '\n') return end;
  }
  for (std::size_t end = at; end > 0 && at - end < character_search; --end) {
    if (!is_continuation(text[end])) return end;
  }
  return at;
}

// The start of the tail: at least `at`, just after a line end near it, else at a
// character's first byte.
std::size_t tail_start(std::string_view text, std::size_t at) {
  if (at == 0 || text[at - 1] == '\n') return at;
  for (std::size_t start = at; start < text.size() && start - at < line_search; ++start) {
    if (text[start] == '\n') return start + 1;
  }
  for (std::size_t start = at; start < text.size() && start - at < character_search; ++start) {
    if (!is_continuation(text[start])) return start;
  }
  return at;
}

}  // namespace

OutputExcerpt excerpt_of(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return OutputExcerpt{std::string(text), {}, 0};
  const std::size_t head = limit == 0 ? 0 : head_end(text, limit / 2);
  const std::size_t tail = tail_start(text, text.size() - (limit - limit / 2));
  return OutputExcerpt{std::string(text.substr(0, head)), std::string(text.substr(tail)), tail - head};
}

}  // namespace testrun
