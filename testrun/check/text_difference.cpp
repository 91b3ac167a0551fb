#include "testrun/check/text_difference.h"

#include <algorithm>
#include <vector>

#include "testrun/check/describe.h"

namespace testrun {
namespace {

constexpr std::size_t excerpt_before = 24;
constexpr std::size_t excerpt_after = 24;
constexpr std::size_t diff_context = 2;
constexpr std::size_t diff_line_limit = 40;
// Beyond this many cells the middle of two texts is shown as replaced, not diffed.
constexpr std::size_t diff_cell_limit = std::size_t{1} << 20;

bool continuation_byte(char ch) { return (static_cast<unsigned char>(ch) & 0xC0) == 0x80; }

bool spans_lines(std::string_view text) {
  const std::size_t feed = text.find('\n');
  return feed != std::string_view::npos && feed + 1 < text.size();
}

// Terminal columns of `text` as a failure message shows it: escapes are ASCII and a
// UTF-8 sequence takes one column.
std::size_t columns(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char ch) { return !continuation_byte(ch); }));
}

std::string quoted_inside(std::string_view text) {
  const std::string whole = testrun::detail::quoted(text);
  return whole.substr(1, whole.size() - 2);
}

// The excerpt line of one side: its text from `start` to some bytes past `at`.
std::string excerpt_line(std::string_view label, std::string_view text, std::size_t start, std::size_t at) {
  std::size_t end = std::min(text.size(), at + excerpt_after);
  while (end < text.size() && continuation_byte(text[end])) ++end;
  std::string line(label);
  if (start > 0) line += "...";
  line += testrun::detail::quoted(text.substr(start, end - start));
  if (end < text.size()) line += "...";
  return line;
}

// Both excerpts and the marker under the first differing character.
std::string excerpts(std::string_view left, std::string_view right, std::size_t at) {
  std::size_t shown_at = std::min(at, std::min(left.size(), right.size()));
  // A difference inside a UTF-8 sequence is marked at the sequence's start.
  while (shown_at > 0 && shown_at < left.size() && continuation_byte(left[shown_at])) --shown_at;
  std::size_t start = shown_at > excerpt_before ? shown_at - excerpt_before : 0;
  while (start > 0 && continuation_byte(left[start])) --start;
  std::string text = excerpt_line("  left: ", left, start, at);
  text += '\n';
  text += excerpt_line(" right: ", right, start, at);
  text += '\n';
  const std::size_t marker =
      8 + (start > 0 ? 3 : 0) + 1 + columns(quoted_inside(left.substr(start, shown_at - start)));
  text += std::string(marker, ' ');
  text += '^';
  return text;
}

struct Line {
  std::string_view text;
  bool terminated;  // followed by a line feed

  bool operator==(const Line&) const = default;
};

std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back({text.substr(start), false});
      break;
    }
    lines.push_back({text.substr(start, feed - start), true});
    start = feed + 1;
  }
  return lines;
}

// One line of an edit script: kept (' '), removed from the left ('-') or added
// from the right ('+'), with the number of left and right lines before it.
struct Edit {
  char kind;
  std::size_t left;
  std::size_t right;
};

// The edits that turn `left` into `right`: a longest common subsequence of the
// lines between their common first and last lines, or, when that would take too
// long, every line between them replaced.
std::vector<Edit> edit_script(const std::vector<Line>& left, const std::vector<Line>& right) {
  std::size_t prefix = 0;
  while (prefix < left.size() && prefix < right.size() && left[prefix] == right[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < left.size() - prefix && suffix < right.size() - prefix &&
         left[left.size() - 1 - suffix] == right[right.size() - 1 - suffix])
    ++suffix;
  const std::size_t n = left.size() - prefix - suffix;
  const std::size_t m = right.size() - prefix - suffix;

  std::vector<Edit> edits;
  for (std::size_t i = 0; i < prefix; ++i) edits.push_back({' ', i, i});
  std::size_t i = 0;
  std::size_t j = 0;
  if (n > 0 && m > 0 && (n + 1) * (m + 1) <= diff_cell_limit) {
    // lcs[a * (m + 1) + b]: the longest common subsequence of left[a..] and right[b..].
    std::vector<unsigned> lcs((n + 1) * (m + 1), 0);
    for (std::size_t a = n; a-- > 0;) {
      for (std::size_t b = m; b-- > 0;) {
        lcs[a * (m + 1) + b] = left[prefix + a] == right[prefix + b]
                                   ? lcs[(a + 1) * (m + 1) + b + 1] + 1
                                   : std::max(lcs[(a + 1) * (m + 1) + b], lcs[a * (m + 1) + b + 1]);
      }
    }
    while (i < n && j < m) {
      if (left[prefix + i] == right[prefix + j]) {
        edits.push_back({' ', prefix + i++, prefix + j++});
      } else if (lcs[(i + 1) * (m + 1) + j] >= lcs[i * (m + 1) + j + 1]) {
        edits.push_back({'-', prefix + i++, prefix + j});
      } else {
        edits.push_back({'+', prefix + i, prefix + j++});
      }
    }
  }
  for (; i < n; ++i) edits.push_back({'-', prefix + i, prefix + j});
  for (; j < m; ++j) edits.push_back({'+', prefix + n, prefix + j});
  for (std::size_t k = 0; k < suffix; ++k) edits.push_back({' ', prefix + n + k, prefix + m + k});
  return edits;
}

// A line of the diff: control characters escaped, so that it cannot steer the terminal.
std::string shown_line(std::string_view text) {
  std::string shown;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7f) {
      shown += quoted_inside(std::string_view(&ch, 1));
    } else {
      shown += ch;
    }
  }
  return shown;
}

std::string hunk_range(std::size_t start, std::size_t count) {
  return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

std::string unified_diff(std::string_view left_text, std::string_view right_text) {
  const std::vector<Line> left = lines_of(left_text);
  const std::vector<Line> right = lines_of(right_text);
  const std::vector<Edit> edits = edit_script(left, right);

  // The edits shown: every change and up to diff_context kept lines around it.
  std::vector<bool> shown(edits.size(), false);
  for (std::size_t k = 0; k < edits.size(); ++k) {
    if (edits[k].kind == ' ') continue;
    const std::size_t from = k > diff_context ? k - diff_context : 0;
    const std::size_t to = std::min(edits.size(), k + diff_context + 1);
    for (std::size_t s = from; s < to; ++s) shown[s] = true;
  }

  std::string diff = "--- left\n+++ right";
  std::size_t written = 0;
  std::size_t k = 0;
  while (k < edits.size()) {
    if (!shown[k]) {
      ++k;
      continue;
    }
    std::size_t end = k;
    std::size_t left_count = 0;
    std::size_t right_count = 0;
    for (; end < edits.size() && shown[end]; ++end) {
      if (edits[end].kind != '+') ++left_count;
      if (edits[end].kind != '-') ++right_count;
    }
    diff += "\n@@ -" + hunk_range(edits[k].left, left_count) + " +" +
            hunk_range(edits[k].right, right_count) + " @@";
    for (; k < end; ++k) {
      if (written == diff_line_limit) {
        std::size_t rest = 0;
        for (std::size_t r = k; r < edits.size(); ++r) rest += shown[r] ? 1 : 0;
        return diff + "\n... " + std::to_string(rest) + " more lines of the diff left out";
      }
      const Edit& edit = edits[k];
      const Line& line = edit.kind == '+' ? right[edit.right] : left[edit.left];
      diff += '\n';
      diff += edit.kind;
      diff += shown_line(line.text);
      if (!line.terminated) diff += "\n\\ no line feed at the end";
      ++written;
    }
  }
  return diff;
}

}  // namespace

bool longer_than_a_line(std::string_view description) { return description.size() > line_width; }

std::string text_difference(std::string_view left, std::string_view right) {
  const bool several_lines = spans_lines(left) || spans_lines(right);
  if (left == right) return {};
  if (!several_lines && !longer_than_a_line(testrun::detail::quoted(left)) &&
      !longer_than_a_line(testrun::detail::quoted(right)))
    return {};
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(left.begin(),
                    left.begin() + static_cast<std::ptrdiff_t>(std::min(left.size(), right.size())),
                    right.begin())
          .first -
      left.begin());
  std::string text = "first difference at offset " + std::to_string(at);
  if (several_lines) {
    const std::string_view before = left.substr(0, at);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    text += ", line " + std::to_string(line) + ", column " + std::to_string(at - line_start + 1);
  }
  text += " (left: " + std::to_string(left.size()) + " bytes, right: " + std::to_string(right.size()) +
          " bytes)\n";
  text += excerpts(left, right, at);
  if (several_lines) {
    text += '\n';
    text += unified_diff(left, right);
  }
  return text;
}

}  // namespace testrun
