/*
 * Splits a capability string into tokens, one per call, with the caller's position as the only
 * state carried between calls. Fixed codes are recognised by the byte after the "%"; a byte that
 * can begin a printf-like format is put back and left to a second reader. Errors carry the offset
 * of the "%" that opened the code. After an error the position may stand inside that code, so
 * reading must not go on from there.
 */
#include "testrun/terminal/tparm_syntax.h"

namespace testrun::tparm_syntax {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_variable_name(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

SyntaxError error_at(std::size_t position, std::string_view what) {
  return SyntaxError{std::string(what) + " at offset " + std::to_string(position)};
}

// A byte as an error message shows it: itself when printable, else \xNN.
std::string printable(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string(1, c);
  constexpr std::string_view hex = "0123456789abcdef";
  return {'\\', 'x', hex[byte >> 4], hex[byte & 0x0f]};
}

// Reads decimal digits at `position`; nothing when the value exceeds `limit`.
std::optional<std::size_t> read_bounded_digits(std::string_view text, std::size_t& position,
                                               std::size_t limit) {
  // Without digits the result is 0, so "%.s" has precision 0. Testing the limit after each digit
  // stops a long run early: with 4096, "99999" fails at its fourth digit.
  std::size_t value = 0;
  while (position < text.size() && is_digit(text[position])) {
    value = value * 10 + static_cast<std::size_t>(text[position] - '0');
    if (value > limit) return std::nullopt;
    ++position;
  }
  return value;
}

// Reads the rest of a format code; `position` is just after the "%".
std::variant<Token, SyntaxError> read_format(std::string_view text, std::size_t& position,
                                             std::size_t max_width) {
  const std::size_t start = position - 1;
  Format format;
  // In "%:-8.3s" the colon is followed by the flag, width 8 and precision 3. Without the colon, a
  // "-" or "+" after another flag ends the flags and is refused as a conversion.
  const bool colon = position < text.size() && text[position] == ':';
  if (colon) ++position;
  for (; position < text.size(); ++position) {
    const char c = text[position];
    if (c == '#') {
      format.alternate = true;
    } else if (c == ' ') {
      format.space_sign = true;
    } else if (colon && c == '-') {
      format.left_align = true;
    } else if (colon && c == '+') {
      format.plus_sign = true;
    } else {
      break;
    }
  }
  // Zeros are taken before the width, so "%05d" means zero padding with width 5.
  for (; position < text.size() && text[position] == '0'; ++position) format.zero_pad = true;
  const auto width = read_bounded_digits(text, position, max_width);
  if (!width) return error_at(start, "field width too large");
  format.width = *width;
  if (position < text.size() && text[position] == '.') {
    ++position;
    const auto precision = read_bounded_digits(text, position, max_width);
    if (!precision) return error_at(start, "precision too large");
    format.precision = *precision;
  }
  if (position >= text.size()) return error_at(start, "incomplete format code");
  const char conversion = text[position];
  if (conversion != 'd' && conversion != 'o' && conversion != 'x' && conversion != 'X' && conversion != 's') {
    return error_at(start, "format code without a conversion");
  }
  ++position;
  format.conversion = conversion;
  return format;
}

}  // namespace

std::variant<Token, SyntaxError> next_token(std::string_view text, std::size_t& position,
                                            std::size_t max_width) {
  const std::size_t start = position;
  const char first = text[position++];
  if (first != '%') return Literal{first};
  if (position >= text.size()) return error_at(start, "\"%\" at the end of the string");
  const char code = text[position++];
  switch (code) {
    case '%':
      return Literal{'%'};
    case 'c':
      return PrintChar{};
    case 'p':
      if (position >= text.size() || text[position] < '1' || text[position] > '9') {
        return error_at(start, "%p without a parameter number 1 to 9");
      }
      // The digit becomes an index from 0: "%p3" gives 2.
      return PushParam{static_cast<std::size_t>(text[position++] - '1')};
    case 'P':
    case 'g':
      if (position >= text.size() || !is_variable_name(text[position])) {
        return error_at(start, "variable code without a variable name");
      }
      if (code == 'P') return SetVariable{text[position++]};
      return GetVariable{text[position++]};
    case '\'':
      // Both the byte and its closing quote must be present. The byte may itself be a quote, so
      // "%'''" pushes 39.
      if (position + 1 >= text.size() || text[position + 1] != '\'') {
        return error_at(start, "unterminated character constant");
      }
      position += 2;
      // Going through unsigned char keeps the value within 0 to 255: the byte 0xff gives 255, not
      // -1.
      return PushConstant{static_cast<unsigned char>(text[position - 2])};
    case '{': {
      // Decimal digits; the value wraps to 32 bits like the arithmetic.
      std::uint32_t value = 0;
      const std::size_t digits_start = position;
      for (; position < text.size() && is_digit(text[position]); ++position) {
        value = value * 10u + static_cast<std::uint32_t>(text[position] - '0');
      }
      // Refuses "%{}", a missing brace and a sign, as in "%{-1}". Large values are accepted:
      // 4294967295 becomes -1.
      if (position == digits_start || position >= text.size() || text[position] != '}') {
        return error_at(start, "malformed integer constant");
      }
      ++position;
      return PushConstant{static_cast<std::int32_t>(value)};
    }
    case 'l':
    case '+':
    case '-':
    case '*':
    case '/':
    case 'm':
    case '&':
    case '|':
    case '^':
    case '=':
    case '>':
    case '<':
    case 'A':
    case 'O':
    case '!':
    case '~':
    case 'i':
      // The byte itself names the operation. A new operator needs a case here and one where
      // operators are executed, or its result there is 0.
      return Operator{code};
    case '?':
      return If{};
    case 't':
      return Then{};
    case 'e':
      return Else{};
    case ';':
      return EndIf{};
    case ':':
    case '#':
    case ' ':
    case '.':
    case 'd':
    case 'o':
    case 'x':
    case 'X':
    case 's':
      // Puts the byte back, because read_format starts just after the "%" and derives its error
      // offset from that.
      --position;
      return read_format(text, position, max_width);
    default:
      // A digit begins the zero flag or the width, as in "%02d" or "%5d".
      if (is_digit(code)) {
        --position;
        return read_format(text, position, max_width);
      }
      return error_at(start, "unknown code %" + printable(code));
  }
}

}  // namespace testrun::tparm_syntax
