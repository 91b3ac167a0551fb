#pragma once
// Short constant constructors for argument definitions, so that the command tables
// read as one line per argument.

#include "cli/command_def.h"

namespace tovra::cli::arguments {

// A positional text that must be given: <PLACEHOLDER>.
constexpr ArgumentDef required_text(std::string_view id, std::string_view placeholder) {
  return ArgumentDef{.id = id, .placeholder = placeholder, .required = true};
}

// A positional text that may be left out: [PLACEHOLDER].
constexpr ArgumentDef optional_text(std::string_view id, std::string_view placeholder) {
  return ArgumentDef{.id = id, .placeholder = placeholder};
}

// A positional text that takes `default_value` when left out.
constexpr ArgumentDef defaulted_text(std::string_view id, std::string_view placeholder,
                                     const char* default_value) {
  return ArgumentDef{.id = id, .placeholder = placeholder, .default_value = default_value};
}

// A positional number that must be given.
constexpr ArgumentDef required_number(std::string_view id, std::string_view placeholder, ValueType type) {
  return ArgumentDef{.id = id, .type = type, .placeholder = placeholder, .required = true};
}

// A positional list of words that takes every later word: [PLACEHOLDER]...
constexpr ArgumentDef trailing_words(std::string_view id, std::string_view placeholder) {
  return ArgumentDef{.id = id, .placeholder = placeholder, .list = true};
}

// --long-name, no value.
constexpr ArgumentDef flag(std::string_view id, std::string_view long_name, std::string_view help = {}) {
  return ArgumentDef{
      .id = id, .form = ArgumentForm::Flag, .type = ValueType::Flag, .long_name = long_name, .help = help};
}

// --long-name <PLACEHOLDER>, optional unless it has a default.
constexpr ArgumentDef option(std::string_view id, std::string_view long_name, std::string_view placeholder,
                             ValueType type, std::string_view help = {}, const char* default_value = nullptr,
                             char short_name = '\0') {
  return ArgumentDef{.id = id,
                     .form = ArgumentForm::Option,
                     .type = type,
                     .long_name = long_name,
                     .short_name = short_name,
                     .placeholder = placeholder,
                     .help = help,
                     .default_value = default_value};
}

}  // namespace tovra::cli::arguments
