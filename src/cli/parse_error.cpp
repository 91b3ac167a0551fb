// ParseError: kind names, the diagnostic rendering and the text shown to users.
#include "cli/error_builders.h"
#include "cli/parse.h"

namespace tovra::cli {
namespace {

// kind_name indexes this table with the numeric value of an ErrorKind, so the names must stand in
// the order of the enumerators. A name in the wrong place still compiles and mislabels errors.
constexpr std::string_view error_kind_names[] = {
    "InvalidValue",
    "UnknownArgument",
    "InvalidSubcommand",
    "NoEquals",
    "ValueValidation",
    "TooManyValues",
    "TooFewValues",
    "WrongNumberOfValues",
    "ArgumentConflict",
    "MissingRequiredArgument",
    "MissingSubcommand",
    "InvalidUtf8",
    "DisplayHelp",
    "DisplayHelpOnMissingArgumentOrSubcommand",
    "DisplayVersion",
    "Io",
    "Format",
};
// The 17 names require Format to have the value 16, so a kind inserted before Format without its
// name here stops the build. Only the count is compared; the order is kept by hand.
static_assert(std::size(error_kind_names) == static_cast<std::size_t>(ErrorKind::Format) + 1);

// Indexed by ContextKind in context_kind_name, under the same rule of order as the table above.
constexpr std::string_view context_kind_names[] = {
    "InvalidSubcommand", "InvalidArg", "InvalidValue", "PriorArg", "Usage",
};
static_assert(std::size(context_kind_names) == static_cast<std::size_t>(ContextKind::Usage) + 1);

// Has no default label, so compilers that check switches over enums can point out a new
// enumerator. Auto leaves the switch and shares the final return.
std::string_view color_choice_name(ColorChoice choice) {
  switch (choice) {
    case ColorChoice::Always:
      return "Always";
    case ColorChoice::Never:
      return "Never";
    case ColorChoice::Auto:
      break;
  }
  return "Auto";
}

// "bold underline red", or "plain" for no styling.
std::string render_style(const TextStyle& style) {
  std::string text;
  // The space goes in only when a word is already there, so bold with red gives "bold red" and red
  // alone gives "red".
  const auto add = [&](std::string_view word) {
    if (!text.empty()) text += ' ';
    text += word;
  };
  if (style.bold) add("bold");
  if (style.underline) add("underline");
  if (style.color) {
    switch (*style.color) {
      case Color::Red:
        add("red");
        break;
      case Color::Green:
        add("green");
        break;
      case Color::Yellow:
        add("yellow");
        break;
    }
  }
  // The text is still empty here when neither flag is set and there is no color.
  return text.empty() ? "plain" : text;
}

std::string render_styles(const Styles& styles) {
  std::string text = "Styles { header: " + render_style(styles.header);
  text += ", error: " + render_style(styles.error);
  text += ", usage: " + render_style(styles.usage);
  text += ", literal: " + render_style(styles.literal);
  text += ", placeholder: " + render_style(styles.placeholder);
  text += ", valid: " + render_style(styles.valid);
  text += ", invalid: " + render_style(styles.invalid);
  return text + " }";
}

// Keeps the stored order and repeats duplicate kinds. One InvalidArg pair with the value --x gives
// [InvalidArg: "--x"], and an empty context gives [].
std::string render_context(const std::vector<ContextPair>& context) {
  std::string text = "[";
  for (std::size_t i = 0; i < context.size(); ++i) {
    if (i != 0) text += ", ";
    text += context_kind_name(context[i].kind);
    text += ": ";
    // Quoting and escaping keep a comma or line break inside a value apart from the separators
    // written here.
    text += render_text(context[i].value);
  }
  return text + "]";
}

// The prefix keeps the two kinds of message apart, since display_text treats them differently. A
// message holding neither gives None.
std::string render_message(const ErrorMessage& message) {
  if (const auto* raw = std::get_if<RawMessage>(&message)) return "Some(Raw(" + render_text(raw->text) + "))";
  if (const auto* formatted = std::get_if<FormattedMessage>(&message)) {
    return "Some(Formatted(" + render_text(formatted->text) + "))";
  }
  return "None";
}

}  // namespace

// The index is not checked, so `kind` must be one of the declared enumerators.
std::string_view kind_name(ErrorKind kind) { return error_kind_names[static_cast<std::size_t>(kind)]; }

std::string_view context_kind_name(ContextKind kind) {
  return context_kind_names[static_cast<std::size_t>(kind)];
}

// The first pair of the wanted kind wins. Absence gives nullopt, which differs from a pair whose
// value is empty.
std::optional<std::string_view> ParseError::context_value(ContextKind wanted) const {
  for (const ContextPair& pair : context) {
    if (pair.kind == wanted) return pair.value;
  }
  return std::nullopt;
}

std::string render(const ParseError& error) {
  std::string text = "ErrorInner { kind: ";
  text += kind_name(error.kind);
  text += ", context: " + render_context(error.context);
  text += ", message: " + render_message(error.message);
  text += ", source: " + render_value(error.source);
  text += ", help_flag: " + render_value(error.help_flag);
  text += ", styles: " + render_styles(error.styles);
  text += ", color_when: ";
  text += color_choice_name(error.color_when);
  text += ", color_help_when: ";
  text += color_choice_name(error.color_help_when);
  text += ", backtrace: " + render_value(error.backtrace);
  return text + " }";
}

// The message "bad" with the usage "Usage: x" gives "error: bad", a blank line, "Usage: x",
// another blank line and the hint.
std::string error_display_text(std::string_view message, std::string_view usage) {
  std::string text = "error: ";
  text += message;
  text += "\n\n";
  // An empty usage drops its own blank line too, so one blank line still separates the message
  // from the hint.
  if (!usage.empty()) {
    text += usage;
    text += "\n\n";
  }
  text += "For more information, try '--help'.\n";
  return text;
}

std::string display_text(const ParseError& error) {
  // Formatted text is already complete, so it gets no "error: " prefix, usage or hint.
  if (const auto* formatted = std::get_if<FormattedMessage>(&error.message)) return formatted->text;
  const auto* raw = std::get_if<RawMessage>(&error.message);
  // Without any message the kind's name stands in, as in "error: MissingSubcommand". The view
  // refers to text held by `error`, which outlives this call.
  const std::string_view message = raw != nullptr ? std::string_view(raw->text) : kind_name(error.kind);
  return error_display_text(message, error.context_value(ContextKind::Usage).value_or(std::string_view()));
}

// DisplayHelpOnMissingArgumentOrSubcommand is left out, so tovra-parse writes that help to stderr
// and exits with 2 rather than 0.
bool is_requested_output(const ParseError& error) {
  return error.kind == ErrorKind::DisplayHelp || error.kind == ErrorKind::DisplayVersion;
}

// To show a usage block, the caller must put a Usage pair in `context`, because display_text takes
// it from there.
ParseError raw_error(ErrorKind kind, std::string message, std::vector<ContextPair> context) {
  ParseError error;
  error.kind = kind;
  error.context = std::move(context);
  error.message = RawMessage{std::move(message)};
  return error;
}

// Sets no context, as display_text returns the formatted text without looking for a usage.
ParseError formatted_error(ErrorKind kind, std::string text) {
  ParseError error;
  error.kind = kind;
  error.message = FormattedMessage{std::move(text)};
  return error;
}

}  // namespace tovra::cli
