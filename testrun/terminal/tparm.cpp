/*
 * Expands a capability string in one left-to-right pass: each token is executed as soon as it is
 * read, acting on a value stack, the variables or the output. Conditionals need no tree, because a
 * branch not taken is read and dropped by moving the shared read position forward. Static
 * variables outlive the call and are changed in place, so assignments made before an error remain.
 * The first error ends the expansion, and the output so far is dropped.
 */
#include "testrun/terminal/tparm.h"

#include <optional>
#include <vector>

#include "testrun/terminal/tparm_syntax.h"

namespace testrun {

namespace {

using namespace tparm_syntax;

// A stack entry or parameter: a number, or a string borrowed from the parameters.
using Value = std::variant<std::int32_t, std::string_view>;

constexpr std::size_t param_count = 9;

// Two's-complement wrap-around of a 64-bit result to 32 bits.
std::int32_t wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// Works from the lowest digit up, putting each in front. The body runs before the test so that 0
// gives "0" rather than an empty text.
std::string digits_of(std::uint32_t magnitude, unsigned base, bool upper_case) {
  const std::string_view digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), digits[magnitude % base]);
    magnitude /= base;
  } while (magnitude != 0);
  return text;
}

// Pads `prefix` + `body` to the field width: on the right when left-aligned, with
// zeros between them when zero padding applies, else with spaces on the left.
std::string pad(const Format& format, std::string_view prefix, std::string_view body, bool zero_pad) {
  const std::size_t length = prefix.size() + body.size();
  // The comparison comes first because the sizes are unsigned: a text longer than the field would
  // otherwise wrap to a huge fill.
  const std::size_t fill = format.width > length ? format.width - length : 0;
  std::string text;
  if (format.left_align) {
    text.append(prefix).append(body).append(fill, ' ');
  } else if (zero_pad) {
    text.append(prefix).append(fill, '0').append(body);
  } else {
    text.append(fill, ' ').append(prefix).append(body);
  }
  return text;
}

// A number as printf formats an int with %d, or an unsigned int with %o, %x, %X.
std::string format_number(const Format& format, std::int32_t value) {
  const bool is_signed = format.conversion == 'd';
  const bool negative = is_signed && value < 0;
  const auto bits = static_cast<std::uint32_t>(value);
  // Negating in unsigned arithmetic keeps the lowest value defined: -2147483648 gives the
  // magnitude 2147483648, which no int32_t can hold.
  const std::uint32_t magnitude = negative ? 0u - bits : bits;
  const unsigned base = format.conversion == 'o' ? 8 : format.conversion == 'd' ? 10 : 16;
  std::string digits = digits_of(magnitude, base, format.conversion == 'X');
  // Precision is the least number of digits: 5 with precision 3 becomes "005", and 0 with
  // precision 0 has no digits at all.
  if (format.precision) {
    if (*format.precision == 0 && magnitude == 0) digits.clear();
    if (digits.size() < *format.precision) digits.insert(0, *format.precision - digits.size(), '0');
  }
  std::string prefix;
  if (is_signed) {
    if (negative) {
      prefix = "-";
    } else if (format.plus_sign) {
      prefix = "+";
    } else if (format.space_sign) {
      prefix = " ";
    }
  } else if (format.alternate) {
    // Runs after the precision, whose zeros may already supply the leading 0; the empty case turns
    // "%#.0o" of 0 into "0".
    if (format.conversion == 'o' && (digits.empty() || digits.front() != '0'))
      digits.insert(digits.begin(), '0');
    if (format.conversion == 'x' && magnitude != 0) prefix = "0x";
    if (format.conversion == 'X' && magnitude != 0) prefix = "0X";
  }
  // An explicit precision turns zero padding off, as in printf. Without one, -42 zero-padded to
  // width 6 becomes "-00042".
  return pad(format, prefix, digits, format.zero_pad && !format.precision);
}

std::string format_string(const Format& format, std::string_view text) {
  // For strings, precision is a maximum in bytes: "abcdef" with precision 3 is cut to "abc" before
  // padding.
  if (format.precision && text.size() > *format.precision) text = text.substr(0, *format.precision);
  return pad(format, "", text, false);
}

// The state of one expansion. String values are views into the caller's parameters, so those must
// outlive the object; run() moves the output out, so an object serves for one run.
class Expansion {
 public:
  Expansion(std::string_view capability, std::span<const TparmParam> params, TparmStaticVariables& statics)
      : text_(capability), statics_(statics) {
    // Parameters beyond the ninth are ignored, and places without one keep the number 0 from
    // value-initialisation.
    for (std::size_t i = 0; i < param_count && i < params.size(); ++i) {
      if (const auto* number = std::get_if<std::int32_t>(&params[i])) {
        params_[i] = *number;
      } else {
        params_[i] = std::string_view(std::get<std::string>(params[i]));
      }
    }
  }

  TparmResult run() {
    while (position_ < text_.size()) {
      // Moves position_ past the token before it is executed, so a step that skips a branch
      // continues from there.
      auto token = next_token(text_, position_, max_format_width);
      if (auto* failure = std::get_if<SyntaxError>(&token)) return TparmError{failure->message};
      if (auto failure = execute(std::get<Token>(token))) return *failure;
    }
    return std::move(output_);
  }

 private:
  std::optional<TparmError> execute(const Token& token) {
    return std::visit([this](const auto& code) { return step(code); }, token);
  }

  std::optional<TparmError> step(const Literal& literal) { return emit(std::string_view(&literal.byte, 1)); }
  std::optional<TparmError> step(const Format& format) {
    if (format.conversion == 's') return emit(format_string(format, pop_string()));
    return emit(format_number(format, pop_number()));
  }
  std::optional<TparmError> step(const PrintChar&) {
    // The zero test follows the narrowing to one byte, so 256 becomes 0x80 just as 0 does.
    auto byte = static_cast<char>(static_cast<unsigned char>(pop_number()));
    if (byte == '\0') byte = static_cast<char>(0x80);
    return emit(std::string_view(&byte, 1));
  }
  std::optional<TparmError> step(const PushParam& push) { return push_value(params_[push.index]); }
  std::optional<TparmError> step(const SetVariable& set) {
    variable(set.name) = pop_number();
    return std::nullopt;
  }
  std::optional<TparmError> step(const GetVariable& get) { return push_value(variable(get.name)); }
  std::optional<TparmError> step(const PushConstant& constant) { return push_value(constant.value); }
  std::optional<TparmError> step(const Operator& op) {
    switch (op.code) {
      case 'l':
        return push_value(wrap(static_cast<std::int64_t>(pop_string().size())));
      case '!':
        return push_value(pop_number() == 0 ? 1 : 0);
      case '~':
        return push_value(~pop_number());
      case 'i':
        // Adds 1 to the first two parameters, once per expansion.
        if (!incremented_) {
          incremented_ = true;
          for (std::size_t i = 0; i < 2; ++i) {
            if (auto* number = std::get_if<std::int32_t>(&params_[i])) {
              *number = wrap(std::int64_t{*number} + 1);
            }
          }
        }
        return std::nullopt;
      default:
        break;
    }
    // The right operand was pushed last and is popped first: with parameters 7 and 2, "%p1%p2%-"
    // gives 5.
    const std::int64_t right = pop_number();
    const std::int64_t left = pop_number();
    return push_value(wrap(binary(op.code, left, right)));
  }
  std::optional<TparmError> step(const If&) { return std::nullopt; }
  std::optional<TparmError> step(const Then&) {
    // A zero condition continues after the matching %e, where a further condition and %t may
    // follow and so form an else-if chain.
    if (pop_number() == 0) return skip(true);
    return std::nullopt;
  }
  // Reaching %e after a %t branch has run means the conditional is settled, so everything up to
  // its %; is skipped, later %e branches included.
  std::optional<TparmError> step(const Else&) { return skip(false); }
  std::optional<TparmError> step(const EndIf&) { return std::nullopt; }

  // Operands are 32-bit numbers widened to 64 bits, so no case overflows: -2147483648 / -1 gives
  // 2147483648, which wrap turns back into -2147483648.
  static std::int64_t binary(char code, std::int64_t left, std::int64_t right) {
    switch (code) {
      case '+':
        return left + right;
      case '-':
        return left - right;
      case '*':
        return left * right;
      case '/':
        return right == 0 ? 0 : left / right;
      case 'm':
        return right == 0 ? 0 : left % right;
      case '&':
        return left & right;
      case '|':
        return left | right;
      case '^':
        return left ^ right;
      case '=':
        return left == right;
      case '>':
        return left > right;
      case '<':
        return left < right;
      case 'A':
        return left != 0 && right != 0;
      case 'O':
        return left != 0 || right != 0;
      default:
        return 0;
    }
  }

  // Skips to just after the "%;" that closes the current conditional or, when
  // `stop_at_else`, just after its next "%e", whichever comes first; nested
  // conditionals are skipped whole. The end of the string ends the skip too.
  std::optional<TparmError> skip(bool stop_at_else) {
    // Counts the conditionals opened during the skip. Reading whole tokens instead of searching
    // for "%;" keeps text such as "%%;" from being taken for an end.
    std::size_t depth = 0;
    while (position_ < text_.size()) {
      auto token = next_token(text_, position_, max_format_width);
      if (auto* failure = std::get_if<SyntaxError>(&token)) return TparmError{failure->message};
      const Token& code = std::get<Token>(token);
      if (std::holds_alternative<If>(code)) {
        ++depth;
      } else if (std::holds_alternative<EndIf>(code)) {
        if (depth == 0) return std::nullopt;
        --depth;
      } else if (std::holds_alternative<Else>(code) && depth == 0 && stop_at_else) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // The name must be an ASCII letter, which next_token ensures; other characters would index
  // outside the arrays.
  std::int32_t& variable(char name) {
    if (name >= 'A' && name <= 'Z') return statics_.values[static_cast<std::size_t>(name - 'A')];
    return dynamics_[static_cast<std::size_t>(name - 'a')];
  }

  std::optional<TparmError> push_value(Value value) {
    // With 64 values held, the next push fails. position_ is already past the code that pushed, so
    // the reported offset is the one just after it.
    if (stack_.size() >= max_stack_depth) {
      return TparmError{"stack overflow at offset " + std::to_string(position_)};
    }
    stack_.push_back(value);
    return std::nullopt;
  }

  // A string on top is removed too, although it counts as 0, so the depth falls the same for
  // either type.
  std::int32_t pop_number() {
    if (stack_.empty()) return 0;
    const Value top = stack_.back();
    stack_.pop_back();
    const auto* number = std::get_if<std::int32_t>(&top);
    return number != nullptr ? *number : 0;
  }

  std::string_view pop_string() {
    if (stack_.empty()) return {};
    const Value top = stack_.back();
    stack_.pop_back();
    const auto* text = std::get_if<std::string_view>(&top);
    return text != nullptr ? *text : std::string_view();
  }

  std::optional<TparmError> emit(std::string_view bytes) {
    // The subtraction cannot wrap, since output_ never exceeds the limit; a piece that would cross
    // it is refused whole.
    if (bytes.size() > max_expansion_size - output_.size()) {
      return TparmError{"expansion longer than " + std::to_string(max_expansion_size) + " bytes"};
    }
    output_.append(bytes);
    return std::nullopt;
  }

  std::string_view text_;
  TparmStaticVariables& statics_;
  std::array<Value, param_count> params_{};
  // The variables "a" to "z", which start at 0 in each expansion.
  std::array<std::int32_t, 26> dynamics_{};
  std::vector<Value> stack_;
  std::size_t position_ = 0;
  bool incremented_ = false;
  std::string output_;
};

}  // namespace

TparmResult expand_parameterised(std::string_view capability, std::span<const TparmParam> params,
                                 TparmStaticVariables& statics) {
  return Expansion(capability, params, statics).run();
}

TparmResult expand_parameterised(std::string_view capability, std::span<const TparmParam> params) {
  TparmStaticVariables statics;
  return expand_parameterised(capability, params, statics);
}

}  // namespace testrun
