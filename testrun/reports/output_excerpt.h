#pragma once
// IWYU pragma: private
// What a page shows of a long text: its beginning and its end, and how much of the
// middle was left out, so that one test's huge output cannot swamp the page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testrun {

struct OutputExcerpt {
  std::string head;
  std::string tail;            // empty when nothing was left out
  std::uint64_t left_out = 0;  // bytes between head and tail

  std::size_t shown_bytes() const { return head.size() + tail.size(); }
};

// `text` whole when it has at most `limit` bytes. Otherwise at most `limit` bytes
// of it: about half from its beginning and half from its end, each cut after a line
// end when one lies near the cut, else between UTF-8 characters.
OutputExcerpt excerpt_of(std::string_view text, std::size_t limit);

}  // namespace testrun
