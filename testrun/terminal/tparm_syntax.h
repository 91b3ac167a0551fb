#pragma once
// IWYU pragma: private
// The codes of parameterised capability strings, read one at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace testrun::tparm_syntax {

// A byte copied to the output as it is (also "%%").
struct Literal {
  char byte;
};

// %[[:]flags][width[.precision]]conversion with conversion d, o, x, X or s. The
// flags "-" and "+" need the ":" because "%-" and "%+" are operators.
struct Format {
  bool left_align = false;
  bool plus_sign = false;
  bool space_sign = false;
  bool alternate = false;
  bool zero_pad = false;
  std::size_t width = 0;
  std::optional<std::size_t> precision;
  char conversion = 'd';
};

struct PrintChar {};  // %c
struct PushParam {    // %p1 .. %p9
  std::size_t index;  // 0 to 8
};
struct SetVariable {  // %P[a-z] dynamic, %P[A-Z] static
  char name;
};
struct GetVariable {  // %g[a-z], %g[A-Z]
  char name;
};
struct PushConstant {  // %'c' and %{nn}
  std::int32_t value;
};
// %l %+ %- %* %/ %m %& %| %^ %= %> %< %A %O %! %~ %i, by their character.
struct Operator {
  char code;
};
struct If {};     // %?
struct Then {};   // %t
struct Else {};   // %e
struct EndIf {};  // %;

using Token = std::variant<Literal, Format, PrintChar, PushParam, SetVariable, GetVariable, PushConstant,
                           Operator, If, Then, Else, EndIf>;

struct SyntaxError {
  std::string message;
};

// Reads the code at `position` of `text` (which must be inside the text) and moves
// `position` past it. Never reads past the end of `text`.
std::variant<Token, SyntaxError> next_token(std::string_view text, std::size_t& position,
                                            std::size_t max_width);

}  // namespace testrun::tparm_syntax
