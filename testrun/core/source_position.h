#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// SourcePosition: a file, line and column in the program's source, taken at a call site.
//
// Taken with std::source_location where the standard library has it; clang 14 with
// libstdc++ 12 lacks it, and there the compiler's own call-site builtins serve.
// The column is the compiler's: g++ names the call's opening parenthesis, clang the
// start of the called expression.

#include <cstdint>
#include <version>

#include "testrun/core/text_view.h"

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace testrun {

struct SourcePosition {
  TextView file;
  std::uint_least32_t line = 0;
  std::uint_least32_t column = 0;

  // The position of the call that uses this as a default argument.
#if defined(__cpp_lib_source_location)
  static constexpr SourcePosition current(
      std::source_location where = std::source_location::current()) noexcept {
    return SourcePosition{where.file_name(), where.line(), where.column()};
  }
#else
  static constexpr SourcePosition current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) noexcept {
    return SourcePosition{file, line, column};
  }
#endif
};

}  // namespace testrun
