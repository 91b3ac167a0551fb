#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// Where two operands of a failed equality first differ: which operands are texts
// (compared byte by byte out of line), and for two ranges the index of the first
// element that differs, or where the shorter one ends.

#include <cstddef>
#include <type_traits>
#include <utility>

#include "testrun/check/describe.h"

namespace testrun::detail {

// Operands shown as texts: C strings, character arrays, std::string and
// std::string_view, unless a describe function of their own shows them.
template <class T>
inline constexpr bool is_text =
    !custom::has_describe<T> &&
    ((std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) ||
     std::is_same_v<T, const char*> || std::is_same_v<T, char*> || text_like<T>);

// Writes "first difference at index <i>: left[<i>] = <x>, right[<i>] = <y>", or the
// same line telling which range ends first; writes nothing when none differs.
using ElementDifference = void (*)(const void* left, const void* right, DescriptionSink& sink);

// "first difference at index <i>: " and, for one side, "left has <i> elements" when
// it `ended`, else "left[<i>] = " (its element follows).
void write_difference_start(DescriptionSink& sink, std::size_t index);
void write_difference_side(DescriptionSink& sink, TextView side, std::size_t index, bool ended);

template <class T>
auto range_begin(const T& range) {
  if constexpr (std::is_array_v<T>) {
    return range + 0;
  } else {
    return range.begin();
  }
}

template <class T>
auto range_end(const T& range) {
  if constexpr (std::is_array_v<T>) {
    return range + std::extent_v<T>;
  } else {
    return range.end();
  }
}

template <class T>
using range_element_t = std::remove_cvref_t<decltype(*range_begin(std::declval<const T&>()))>;

// Unordered containers are equal whatever their order, so an index names nothing.
template <class T>
concept unordered = requires {
  typename T::hasher;
};

template <class L, class R>
concept elementwise_comparable =
    range<L> && range<R> && !is_text<L> && !is_text<R> && !unordered<L> && !unordered<R> &&
    requires(const range_element_t<L>& left, const range_element_t<R>& right) {
  static_cast<bool>(left == right);
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif

template <class L, class R>
void range_difference(const void* left_value, const void* right_value, DescriptionSink& sink) {
  const L& left = *static_cast<const L*>(left_value);
  const R& right = *static_cast<const R*>(right_value);
  auto l = range_begin(left);
  auto r = range_begin(right);
  const auto l_end = range_end(left);
  const auto r_end = range_end(right);
  for (std::size_t index = 0;; ++l, ++r, ++index) {
    const bool left_ended = l == l_end;
    const bool right_ended = r == r_end;
    if (left_ended && right_ended) return;
    if (left_ended || right_ended || !static_cast<bool>(*l == *r)) {
      write_difference_start(sink, index);
      write_difference_side(sink, "left", index, left_ended);
      if (!left_ended) write_description(sink, *l);
      sink.append(", ");
      write_difference_side(sink, "right", index, right_ended);
      if (!right_ended) write_description(sink, *r);
      return;
    }
  }
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

template <class L, class R>
constexpr ElementDifference element_difference() {
  if constexpr (elementwise_comparable<L, R>) {
    return &range_difference<L, R>;
  } else {
    return nullptr;
  }
}

}  // namespace testrun::detail
