#pragma once
// type_name<T>(): the name of a type as the compiler spells it, taken at compile
// time from the function signature the compiler records, so no RTTI is needed.

#include <string_view>

namespace testrun {
namespace detail {

// The signature ends in "[with T = <name>]" (g++) or "[T = <name>]" (clang++).
// (A return type of `const char*` keeps g++ from appending the typedefs it used.)
template <class T>
constexpr const char* signature_naming() {
  return __PRETTY_FUNCTION__;
}

constexpr std::string_view type_name_in(std::string_view signature) {
  constexpr std::string_view marker = "T = ";
  const std::size_t start = signature.find(marker);
  if (start == std::string_view::npos || signature.empty() || signature.back() != ']') return "?";
  return signature.substr(start + marker.size(), signature.size() - 1 - (start + marker.size()));
}

}  // namespace detail

template <class T>
constexpr std::string_view type_name() {
  constexpr std::string_view name = detail::type_name_in(std::string_view(detail::signature_naming<T>()));
  return name;
}

}  // namespace testrun
