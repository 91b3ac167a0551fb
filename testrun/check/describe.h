#pragma once
// describe(value): the text failure messages show for a value.
//
//   texts (std::string, std::string_view, C strings)  "a\"b\n" in double quotes, escaped
//   bool, char                                         true, false; 'x' as the text "x"
//   integers                                           42, -7
//   floating-point values                              the shortest text that reads back
//                                                      as the same value: 0.30000000000000004
//   enumerations                                       shop::Colour(2): type and underlying value
//   pointers, nullptr                                  0x7ffc2a10, nullptr (char pointers as texts)
//   optional values                                    Some(3), None
//   variants                                           the held alternative
//   ranges (vector, array, span, list, ...)            [1, 2, 3]
//   sets, maps                                         {1, 2}, {"a": 1, "b": 2}
//   pairs, tuples                                      (1, "a")
//   types with an operator<< for std::ostream          what it writes
//   anything else                                      <shop::Widget>: its type name
//
// A type of your own is taught by a function `std::string describe(const YourType&)`
// in the type's namespace, found by argument-dependent lookup; it takes precedence
// over every rule above, also for the type's values inside ranges, optionals,
// pairs and tuples. `testrun::describe` itself is a function object, so it never
// competes with such functions.

#include <concepts>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "testrun/check/type_name.h"

namespace testrun {

// Text between double quotes with backslash escapes, as failure messages show texts.
std::string quoted(std::string_view text);

namespace detail {

// Renderings of the built-in kinds of value, out of line.
std::string describe_signed(long long value);
std::string describe_unsigned(unsigned long long value);
std::string describe_floating(float value);
std::string describe_floating(double value);
std::string describe_floating(long double value);
std::string describe_address(const volatile void* address);
std::string describe_enumerator(std::string_view type, const std::string& underlying);
std::string describe_placeholder(std::string_view type);
// Runs `write` on a fresh std::ostringstream (default format state) and returns its text.
std::string describe_streamed(void (*write)(std::ostream&, const void*), const void* value);

namespace custom {
// Hides every other `describe` from the lookup below, so that only functions found
// by argument-dependent lookup in the value's own namespaces take part.
void describe() = delete;

template <class T>
concept has_describe = requires(const T& value) {
  { describe(value) } -> std::convertible_to<std::string>;
};

template <class T>
std::string call_describe(const T& value) {
  return describe(value);
}
}  // namespace custom

template <class T>
concept optional_like = requires(const T& value) {
  value.has_value();
  *value;
};

template <class T>
concept variant_like = requires(const T& value) {
  value.index();
  value.valueless_by_exception();
};

template <class T>
concept streamable = requires(std::ostream& out, const T& value) {
  out << value;
};

template <class T>
concept member_range = requires(const T& value) {
  value.begin();
  value.end();
};

template <class T>
using element_of = std::remove_cvref_t<decltype(*std::declval<const T&>().begin())>;

// Arrays and types with begin() and end(), except those whose elements are their
// own type (a path of paths), which would never end.
template <class T>
concept range = std::is_array_v<T> ||(member_range<T> && !std::is_same_v<element_of<T>, T>);

template <class T>
concept tuple_like = requires {
  std::tuple_size<T>::value;
};

template <class T>
concept map_like = requires {
  typename T::key_type;
  typename T::mapped_type;
};

template <class T>
concept set_like = requires {
  typename T::key_type;
};

// Values that describe shows by a rule of its own rather than as `<type name>`.
template <class T>
concept describable = custom::has_describe<T> || std::is_arithmetic_v<T> ||
    std::is_same_v<T, std::nullptr_t> || std::is_enum_v<T> || std::is_pointer_v<T> || std::is_array_v<T> ||
    std::is_convertible_v<const T&, std::string_view> || optional_like<T> || variant_like<T> || range<T> ||
    streamable<T> || tuple_like<T>;

// "<type> named \"<name>\"": a case of a table whose value has no description.
std::string describe_named_case(std::string_view type, std::string_view name);

template <class T>
void write_streamed(std::ostream& out, const void* value) {
  out << *static_cast<const T*>(value);
}

}  // namespace detail

// The function object behind testrun::describe.
struct Describe {
  template <class T>
  std::string operator()(const T& value) const;

 private:
  template <class T>
  std::string range_text(const T& values) const;
  template <class T, std::size_t... I>
  std::string tuple_text(const T& value, std::index_sequence<I...>) const;
};

inline constexpr Describe describe{};

template <class T>
std::string Describe::operator()(const T& value) const {
  if constexpr (detail::custom::has_describe<T>) {
    return detail::custom::call_describe(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, char>) {
    return quoted(std::string_view(&value, 1));
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return "nullptr";
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return detail::describe_signed(value);
  } else if constexpr (std::is_integral_v<T>) {
    return detail::describe_unsigned(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return detail::describe_floating(value);
  } else if constexpr (std::is_enum_v<T>) {
    using Underlying = std::underlying_type_t<T>;
    const auto underlying = static_cast<Underlying>(value);
    return detail::describe_enumerator(type_name<T>(), std::is_signed_v<Underlying>
                                                           ? detail::describe_signed(underlying)
                                                           : detail::describe_unsigned(underlying));
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    return value == nullptr ? std::string("nullptr") : quoted(value);
  } else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
    return detail::describe_address(reinterpret_cast<const void*>(value));
  } else if constexpr (std::is_pointer_v<T>) {
    return detail::describe_address(value);
  } else if constexpr (std::is_array_v<T> &&
                       std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) {
    // A character array: its text up to the first NUL, or all of it.
    std::size_t length = 0;
    while (length < std::extent_v<T> && value[length] != '\0') ++length;
    return quoted(std::string_view(value, length));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return quoted(std::string_view(value));
  } else if constexpr (detail::optional_like<T>) {
    return value.has_value() ? "Some(" + (*this)(*value) + ")" : std::string("None");
  } else if constexpr (detail::variant_like<T>) {
    if (value.valueless_by_exception()) return "<valueless " + std::string(type_name<T>()) + ">";
    return visit([this](const auto& held) { return (*this)(held); }, value);
  } else if constexpr (std::is_array_v<T> || (detail::range<T> && !detail::streamable<T>)) {
    // A range's own stream operator, where it has one, is preferred to its elements.
    return range_text(value);
  } else if constexpr (detail::streamable<T>) {
    return detail::describe_streamed(&detail::write_streamed<T>, &value);
  } else if constexpr (detail::tuple_like<T>) {
    return tuple_text(value, std::make_index_sequence<std::tuple_size<T>::value>());
  } else {
    return detail::describe_placeholder(type_name<T>());
  }
}

template <class T>
std::string Describe::range_text(const T& values) const {
  constexpr bool braces = detail::set_like<T>;
  std::string text = braces ? "{" : "[";
  bool first = true;
  for (const auto& element : values) {
    if (!first) text += ", ";
    first = false;
    if constexpr (detail::map_like<T>) {
      text += (*this)(element.first);
      text += ": ";
      text += (*this)(element.second);
    } else {
      text += (*this)(element);
    }
  }
  text += braces ? "}" : "]";
  return text;
}

template <class T, std::size_t... I>
std::string Describe::tuple_text(const T& value, std::index_sequence<I...>) const {
  using std::get;
  std::string text = "(";
  ((text += (I == 0 ? "" : ", "), text += (*this)(get<I>(value))), ...);
  return text + ")";
}

}  // namespace testrun
