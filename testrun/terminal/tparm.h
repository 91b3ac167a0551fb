#pragma once
// IWYU pragma: private
// Expanding the parameterised strings of terminal capabilities: a small stack
// language of "%" codes that pushes parameters and constants, computes, branches
// and formats numbers and strings into the output.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace testrun {

// A parameter of an expansion: a number or a string.
using TparmParam = std::variant<std::int32_t, std::string>;

// The static variables "A" to "Z" (%PA/%gA...), which keep their values from one
// expansion to the next that uses the same object. They start at 0.
struct TparmStaticVariables {
  std::array<std::int32_t, 26> values{};
};

// Why a string could not be expanded.
struct TparmError {
  std::string message;
};

using TparmResult = std::variant<std::string, TparmError>;

// Bounds that keep a hostile string harmless: the longest expansion, the deepest
// stack, and the largest field width or precision of a formatted value.
inline constexpr std::size_t max_expansion_size = std::size_t{64} * 1024;
inline constexpr std::size_t max_stack_depth = 64;
inline constexpr std::size_t max_format_width = 4096;

// Expands `capability` with `params` (%p1 to %p9; missing ones are 0).
// - Numbers are 32-bit and wrap on overflow; division and remainder by zero give 0.
// - Popping an empty stack gives 0 or ""; a number used as a string is "" and a
//   string used as a number is 0; variables hold numbers.
// - %i adds 1 to the first two parameters that are numbers, once per expansion.
// - %c of a value whose low byte is 0 writes byte 0x80, so that an expansion never
//   holds a NUL byte.
// - An unknown or incomplete "%" code (also in a branch not taken), a stack deeper
//   than max_stack_depth or an output longer than max_expansion_size is an error.
// - A conditional left open at the end of the string ends there.
TparmResult expand_parameterised(std::string_view capability, std::span<const TparmParam> params,
                                 TparmStaticVariables& statics);

// As above, with static variables that start at 0 and are dropped afterwards.
TparmResult expand_parameterised(std::string_view capability, std::span<const TparmParam> params);

}  // namespace testrun
