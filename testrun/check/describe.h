#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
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
//
// Descriptions are written into a DescriptionSink, whose text lives out of line:
// this header, which every test file parses, needs no text type of the standard
// library (`testrun::describe(value)` returns a std::string where <string> is included).

#include <cstddef>
#include <iosfwd>
#include <type_traits>
#include <utility>

#include "testrun/check/type_name.h"
#include "testrun/core/text_view.h"

namespace testrun {

namespace detail {

// Text between double quotes with backslash escapes, as failure messages show texts.
std::string quoted(TextView text);

struct SinkText;

// Where a description is written.
class DescriptionSink {
 public:
  DescriptionSink();
  ~DescriptionSink();
  DescriptionSink(const DescriptionSink&) = delete;
  DescriptionSink& operator=(const DescriptionSink&) = delete;

  void append(TextView text);
  void append_quoted(TextView text);
  void append_signed(long long value);
  void append_unsigned(unsigned long long value);
  // The shortest text that reads back as the same value.
  void append_floating(float value);
  void append_floating(double value);
  void append_floating(long double value);
  void append_address(const volatile void* address);
  // Runs `write` on a fresh std::ostringstream (default format state) and appends its text.
  void append_streamed(void (*write)(std::ostream&, const void*), const void* value);

  // Moves the text into `out`, a std::string.
  void give_to(std::string* out);
  TextView text() const;

 private:
  SinkText* text_;
};

namespace custom {
// Hides every other `describe` from the lookup below, so that only functions found
// by argument-dependent lookup in the value's own namespaces take part.
void describe() = delete;

template <class T>
concept has_describe = requires(const T& value) {
  static_cast<const char*>(describe(value).data());
  static_cast<std::size_t>(describe(value).size());
};

template <class T>
void write_described(DescriptionSink& sink, const T& value) {
  const auto text = describe(value);
  sink.append(TextView(text.data(), text.size()));
}
}  // namespace custom

// std::string and std::string_view, and TextView.
template <class T>
concept text_like = std::is_same_v<T, TextView> || requires(const T& value) {
  requires std::is_same_v<typename T::traits_type::char_type, char>;
  static_cast<const char*>(value.data());
  static_cast<std::size_t>(value.size());
};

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
    text_like<T> || optional_like<T> || variant_like<T> || range<T> || streamable<T> || tuple_like<T>;

template <class T>
void write_streamed(std::ostream& out, const void* value) {
  out << *static_cast<const T*>(value);
}

template <class T>
void write_description(DescriptionSink& sink, const T& value);

template <class T>
void write_range(DescriptionSink& sink, const T& values) {
  constexpr bool braces = set_like<T>;
  sink.append(braces ? "{" : "[");
  bool first = true;
  for (const auto& element : values) {
    if (!first) sink.append(", ");
    first = false;
    if constexpr (map_like<T>) {
      write_description(sink, element.first);
      sink.append(": ");
      write_description(sink, element.second);
    } else {
      write_description(sink, element);
    }
  }
  sink.append(braces ? "}" : "]");
}

template <class T, std::size_t... I>
void write_tuple(DescriptionSink& sink, const T& value, std::index_sequence<I...>) {
  using std::get;
  sink.append("(");
  ((sink.append(I == 0 ? "" : ", "), write_description(sink, get<I>(value))), ...);
  sink.append(")");
}

template <class T>
void write_description(DescriptionSink& sink, const T& value) {
  if constexpr (custom::has_describe<T>) {
    custom::write_described(sink, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    sink.append(value ? "true" : "false");
  } else if constexpr (std::is_same_v<T, char>) {
    sink.append_quoted(TextView(&value, 1));
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    sink.append("nullptr");
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    sink.append_signed(value);
  } else if constexpr (std::is_integral_v<T>) {
    sink.append_unsigned(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    sink.append_floating(value);
  } else if constexpr (std::is_enum_v<T>) {
    using Underlying = std::underlying_type_t<T>;
    sink.append(type_name<T>());
    sink.append("(");
    if constexpr (std::is_signed_v<Underlying>) {
      sink.append_signed(static_cast<Underlying>(value));
    } else {
      sink.append_unsigned(static_cast<Underlying>(value));
    }
    sink.append(")");
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    if (value == nullptr) {
      sink.append("nullptr");
    } else {
      sink.append_quoted(value);
    }
  } else if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>) {
    sink.append_address(reinterpret_cast<const void*>(value));
  } else if constexpr (std::is_pointer_v<T>) {
    sink.append_address(value);
  } else if constexpr (std::is_array_v<T> &&
                       std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) {
    // A character array: its text up to the first NUL, or all of it.
    std::size_t length = 0;
    while (length < std::extent_v<T> && value[length] != '\0') ++length;
    sink.append_quoted(TextView(value, length));
  } else if constexpr (text_like<T>) {
    sink.append_quoted(TextView(value.data(), value.size()));
  } else if constexpr (optional_like<T>) {
    if (value.has_value()) {
      sink.append("Some(");
      write_description(sink, *value);
      sink.append(")");
    } else {
      sink.append("None");
    }
  } else if constexpr (variant_like<T>) {
    if (value.valueless_by_exception()) {
      sink.append("<valueless ");
      sink.append(type_name<T>());
      sink.append(">");
    } else {
      visit([&sink](const auto& held) { write_description(sink, held); }, value);
    }
  } else if constexpr (std::is_array_v<T> || (range<T> && !streamable<T>)) {
    // A range's own stream operator, where it has one, is preferred to its elements.
    write_range(sink, value);
  } else if constexpr (streamable<T>) {
    sink.append_streamed(&write_streamed<T>, &value);
  } else if constexpr (tuple_like<T>) {
    write_tuple(sink, value, std::make_index_sequence<std::tuple_size<T>::value>());
  } else {
    sink.append("<");
    sink.append(type_name<T>());
    sink.append(">");
  }
}

// A case of a table whose value has no description: "<type> named \"<name>\"".
void write_named_case(DescriptionSink& sink, TextView type, TextView name);

}  // namespace detail

// The function object behind testrun::describe. The text's type is a parameter
// only so that this header can name std::string without defining it.
struct Describe {
  template <class T, class String = std::string>
  String operator()(const T& value) const {
    detail::DescriptionSink sink;
    detail::write_description(sink, value);
    String text;
    sink.give_to(&text);
    return text;
  }
};

inline constexpr Describe describe{};

}  // namespace testrun
