#pragma once
// IWYU pragma: private
// Where two texts compared for equality first differ, for failure messages: the
// offset of the first differing byte (with its line and column in texts of several
// lines), an excerpt of both texts around it with a marker under it, and for texts
// of several lines the differing lines as a compact unified diff.

#include <cstddef>
#include <string>
#include <string_view>

namespace testrun {

// A value whose description is longer than this does not fit on a line after
// "  left: ".
inline constexpr std::size_t line_width = 72;

bool longer_than_a_line(std::string_view description);

// The lines that show where `left` and `right` first differ, in place of the
// "  left: "/" right: " lines of a failed equality. Empty when the texts are equal,
// or when both fit on a line and neither spans several lines: those are shown whole.
std::string text_difference(std::string_view left, std::string_view right);

}  // namespace testrun
