#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// TextView: a view of characters, as the public header passes texts without the
// weight of the standard library's text headers. It takes a C string, a string
// literal, or anything with data() and size() (std::string, std::string_view), and
// converts to any type built from a pointer and a size (std::string_view, std::string).

#include <cstddef>

namespace testrun {

class TextView {
 public:
  constexpr TextView() = default;
  constexpr TextView(const char* text) : data_(text == nullptr ? "" : text), size_(length(data_)) {}
  constexpr TextView(const char* data, std::size_t size) : data_(data), size_(size) {}
  template <class Text>
  requires requires(const Text& text) {
    static_cast<const char*>(text.data());
    static_cast<std::size_t>(text.size());
  }
  constexpr TextView(const Text& text) : data_(text.data()), size_(text.size()) {}

  template <class Text>
  requires requires(const char* data, std::size_t size) { Text(data, size); }
  constexpr operator Text() const { return Text(data_, size_); }

  constexpr const char* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }

 private:
  static constexpr std::size_t length(const char* text) {
    std::size_t size = 0;
    while (text[size] != '\0') ++size;
    return size;
  }

  const char* data_ = "";
  std::size_t size_ = 0;
};

}  // namespace testrun
