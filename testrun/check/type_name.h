#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// type_name<T>(): the name of a type as the compiler spells it, taken at compile
// time from the function signature the compiler records, so no RTTI is needed.

#include <cstddef>

#include "testrun/core/text_view.h"

namespace testrun {
namespace detail {

// The signature ends in "[with T = <name>]" (g++) or "[T = <name>]" (clang++).
// (A return type of `const char*` keeps g++ from appending the typedefs it used.)
template <class T>
constexpr const char* signature_naming() {
  return __PRETTY_FUNCTION__;
}

constexpr TextView type_name_in(TextView signature) {
  const char* text = signature.data();
  const std::size_t size = signature.size();
  if (size == 0 || text[size - 1] != ']') return "?";
  for (std::size_t i = 0; i + 4 <= size; ++i) {
    if (text[i] == 'T' && text[i + 1] == ' ' && text[i + 2] == '=' && text[i + 3] == ' ') {
      return TextView(text + i + 4, size - 1 - (i + 4));
    }
  }
  return "?";
}

template <class T>
constexpr TextView type_name() {
  constexpr TextView name = type_name_in(signature_naming<T>());
  return name;
}

}  // namespace detail

}  // namespace testrun
