/*
 * Walks an argument vector once, from left to right, and records what was given in slots, one per
 * declared argument of each command reached. The last level matched is the current command,
 * against which options and plain words are looked up. Choosing a subcommand first validates its
 * parent and then opens a new level; the last level is validated when the words run out. The first
 * error ends the walk, and help and version requests leave by the same route. The result points
 * into the command tree as well as the words, so both must outlive it.
 */
#include "cli/matcher.h"

#include <limits>
#include <optional>

#include "cli/error_builders.h"
#include "cli/help_text.h"
#include "cli/number_parse.h"
#include "cli/utf8_text.h"

namespace tovra::cli {
namespace {

// How an argument is named in error messages: "<ID>", "[MESSAGE]...", "--all",
// "--period <PERIOD>".
std::string argument_label(const ArgumentDef& def) {
  std::string label;
  if (def.form == ArgumentForm::Positional) {
    // The brackets follow `list` here, not `required` as in the help page, so an optional ID is
    // "<ID>" in an error and "[ID]" in the help.
    label += def.list ? '[' : '<';
    label += def.placeholder;
    label += def.list ? "]..." : ">";
    return label;
  }
  label += "--";
  label += def.long_name;
  if (def.form == ArgumentForm::Option) {
    label += " <";
    label += def.placeholder;
    label += '>';
  }
  return label;
}

// A word as error messages show it: invalid bytes become U+FFFD.
std::string shown(std::string_view word) { return decode_lossy(word); }

bool looks_like_long_option(std::string_view word) { return word.size() > 2 && word.starts_with("--"); }
// Also true for long options and for "--", so match_word has to test those first. A lone "-" is a
// plain word.
bool looks_like_short_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// Good for a single run, since run moves the result out and the position is never reset.
class Matcher {
 public:
  Matcher(const CommandTree& tree, std::span<const std::string> argv) : tree_(tree), argv_(argv) {}

  std::variant<MatchResult, ParseError> run() {
    result_.program_name = program_name_of(argv_, tree_.root);
    result_.levels.reserve(3);
    result_.levels.push_back(CommandMatch::for_command(tree_.root));
    // The position starts at 1, so an empty vector goes straight to validation, just as a lone
    // program name does.
    while (position_ < argv_.size()) {
      if (std::optional<ParseError> error = match_word()) return std::move(*error);
    }
    if (std::optional<ParseError> error = finish_command(false)) return std::move(*error);
    return std::move(result_);
  }

 private:
  CommandMatch& current() { return result_.levels.back(); }
  const CommandDef& current_def() { return *result_.levels.back().def; }

  std::vector<const CommandDef*> path() const {
    std::vector<const CommandDef*> commands;
    // The spare element is for help_subcommand, which appends the help command to its copy.
    commands.reserve(result_.levels.size() + 1);
    for (const CommandMatch& level : result_.levels) commands.push_back(level.def);
    return commands;
  }

  std::string usage() const { return usage_line(result_.program_name, path()); }

  // ---- errors ----

  ParseError error(ErrorKind kind, std::string message, std::vector<ContextPair> context) const {
    // The usage pair comes after the caller's pairs and describes the command that is current at
    // the failure. An error found while finishing a parent therefore shows the parent's usage, not
    // that of the subcommand named.
    context.push_back({ContextKind::Usage, usage()});
    return raw_error(kind, std::move(message), std::move(context));
  }

  ParseError unknown_argument(std::string_view word) const {
    return error(ErrorKind::UnknownArgument, "unexpected argument '" + shown(word) + "' found",
                 {{ContextKind::InvalidArg, shown(word)}});
  }

  ParseError invalid_utf8(const ArgumentDef& def) const {
    return error(ErrorKind::InvalidUtf8, "invalid UTF-8 was detected in one or more arguments",
                 {{ContextKind::InvalidArg, argument_label(def)}});
  }

  ParseError help_request(std::span<const CommandDef* const> commands) const {
    return formatted_error(ErrorKind::DisplayHelp, help_text(result_.program_name, commands));
  }

  ParseError version_request() const {
    // Name and version are the root's at whatever level the flag stood, and the name does not
    // follow argv[0].
    return formatted_error(ErrorKind::DisplayVersion,
                           std::string(tree_.root.name) + " " + std::string(tree_.root.version) + "\n");
  }

  // ---- values ----

  std::variant<MatchedValue, ParseError> convert(const ArgumentDef& def, std::string_view bytes) const {
    // Paths return before the UTF-8 check because they keep their raw bytes. Past that check the
    // bytes are valid, so the messages below can quote them without shown().
    if (def.type == ValueType::Path) return MatchedValue{PathValue{bytes}};
    if (!is_valid_utf8(bytes)) return invalid_utf8(def);
    if (def.type == ValueType::Text) return MatchedValue{TextValue{bytes}};
    if (def.type == ValueType::Flag) return MatchedValue{true};

    const std::uint64_t max = def.type == ValueType::U32 ? std::numeric_limits<std::uint32_t>::max()
                                                         : std::numeric_limits<std::uint64_t>::max();
    const auto number = parse_decimal(bytes, max);
    if (const auto* rejected = std::get_if<NumberError>(&number)) {
      const std::string label = argument_label(def);
      ParseError failure = error(
          ErrorKind::ValueValidation,
          "invalid value '" + std::string(bytes) + "' for '" + label + "': " + std::string(rejected->reason),
          {{ContextKind::InvalidArg, label}, {ContextKind::InvalidValue, std::string(bytes)}});
      failure.source = std::string(rejected->reason);
      return failure;
    }
    const std::uint64_t value = std::get<std::uint64_t>(number);
    // `max` has already limited the value to 4294967295, so the cast loses nothing; "4294967296"
    // was rejected above.
    if (def.type == ValueType::U32) return MatchedValue{static_cast<std::uint32_t>(value)};
    return MatchedValue{value};
  }

  // Stores `bytes` converted as the value of `slot`.
  std::optional<ParseError> store(ArgumentMatch& slot, std::string_view bytes, ValueSource source) const {
    auto converted = convert(*slot.def, bytes);
    // A failed conversion returns before the slot is touched, so value and source change together
    // or not at all.
    if (auto* failure = std::get_if<ParseError>(&converted)) return std::move(*failure);
    slot.value = std::get<MatchedValue>(converted);
    slot.source = source;
    return std::nullopt;
  }

  // ---- options and flags ----

  ArgumentMatch* find_named(std::string_view long_name, char short_name) {
    for (ArgumentMatch& slot : current().arguments) {
      if (slot.def->form == ArgumentForm::Positional) continue;
      // Callers search by one name and leave the other empty. Without the two emptiness tests, a
      // search by long name would also hit the first argument that has no short name.
      if (!long_name.empty() && slot.def->long_name == long_name) return &slot;
      if (short_name != '\0' && slot.def->short_name == short_name) return &slot;
    }
    return nullptr;
  }

  // Gives `slot` its value: `attached` (after '=' or the letter), or the next word.
  std::optional<ParseError> take_named(ArgumentMatch& slot, std::optional<std::string_view> attached) {
    const std::string label = argument_label(*slot.def);
    // Defaults are filled in only by finish_command, so this source can only come from an earlier
    // occurrence. Each level has slots of its own, so repeats are counted per command.
    if (slot.source == ValueSource::CommandLine) {
      return error(ErrorKind::ArgumentConflict, "the argument '" + label + "' cannot be used multiple times",
                   {{ContextKind::InvalidArg, label}, {ContextKind::PriorArg, label}});
    }
    if (slot.def->form == ArgumentForm::Flag) {
      // "--all=" is refused too: its attached value is empty, but it is present.
      if (attached) {
        return error(
            ErrorKind::TooManyValues,
            "unexpected value '" + shown(*attached) + "' for '" + label + "' found; no more were expected",
            {{ContextKind::InvalidValue, shown(*attached)}, {ContextKind::InvalidArg, label}});
      }
      slot.value = true;
      slot.source = ValueSource::CommandLine;
      return std::nullopt;
    }
    // The next word is taken whatever it looks like, so "--period --all" tries "--all" as the
    // period. The position stays on the word taken, and match_word then steps past it.
    if (!attached) {
      if (position_ + 1 >= argv_.size()) {
        return error(ErrorKind::InvalidValue, "a value is required for '" + label + "' but none was supplied",
                     {{ContextKind::InvalidArg, label}});
      }
      attached = argv_[++position_];
    }
    return store(slot, *attached, ValueSource::CommandLine);
  }

  std::optional<ParseError> match_long(std::string_view word) {
    const std::string_view body = word.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string_view> attached;
    // Only the first '=' splits: "--message=a=b" gives "a=b". "--message=" gives an empty value,
    // which is not the same as none, so the next word is left alone.
    if (equals != std::string_view::npos) attached = body.substr(equals + 1);

    // The built-in names come before the declared ones, so a declared argument called like the
    // help flag is never reached. The version name is looked up as an ordinary argument where the
    // command has no version.
    if (name == help_flag_def.long_name) return help_request(path());
    if (name == version_flag_def.long_name && !current_def().version.empty()) return version_request();
    ArgumentMatch* slot = find_named(name, '\0');
    if (slot == nullptr) return unknown_argument(word);
    return take_named(*slot, attached);
  }

  // "-m value", "-mvalue", "-m=value"; flags may be grouped behind one hyphen.
  std::optional<ParseError> match_short(std::string_view word) {
    // For "-mbye" the letter is 'm' and "bye" is attached, which ends the loop. For "-m bye"
    // nothing is attached and take_named reads the next word. An option with anything behind its
    // letter always gets it attached, so the next word is read only when the letter is the last
    // one.
    for (std::size_t i = 1; i < word.size(); ++i) {
      const char letter = word[i];
      if (letter == help_flag_def.short_name) return help_request(path());
      if (letter == version_flag_def.short_name && !current_def().version.empty()) return version_request();
      ArgumentMatch* slot = find_named({}, letter);
      if (slot == nullptr) return unknown_argument(word);

      std::string_view rest = word.substr(i + 1);
      std::optional<std::string_view> attached;
      if (rest.starts_with('=')) {
        // This applies to flags as well, so that take_named can reject the value instead of '='
        // being read as a letter.
        attached = rest.substr(1);
      } else if (!rest.empty() && slot->def->form == ArgumentForm::Option) {
        attached = rest;
      }
      if (std::optional<ParseError> failure = take_named(*slot, attached)) return failure;
      if (attached) break;  // the rest of the word was this argument's value
    }
    return std::nullopt;
  }

  // ---- positionals and subcommands ----

  std::optional<ParseError> match_positional(std::string_view word) {
    ArgumentMatch* slot = nullptr;
    std::size_t seen = 0;
    for (ArgumentMatch& candidate : current().arguments) {
      if (candidate.def->form != ArgumentForm::Positional) continue;
      // Counts positionals only, in declaration order. Once `signoff` has its id, next_positional_
      // is 1 and the second positional, has_psyche, is chosen.
      if (seen++ == next_positional_) {
        slot = &candidate;
        break;
      }
    }
    if (slot == nullptr) return unknown_argument(word);

    if (slot->def->list) {
      // A trailing list takes this word and every later one, whatever they look like.
      const std::span<const std::string> words = argv_.subspan(position_);
      // Every word is checked before the slot is set, because a WordList promises valid UTF-8
      // throughout.
      for (const std::string& item : words) {
        if (!is_valid_utf8(item)) return invalid_utf8(*slot->def);
      }
      slot->value = WordList{words};
      slot->source = ValueSource::CommandLine;
      position_ = argv_.size();
      return std::nullopt;
    }
    ++next_positional_;
    ++position_;
    return store(*slot, word, ValueSource::CommandLine);
  }

  std::optional<ParseError> match_subcommand(std::string_view word) {
    // Handled before the parent is validated, so `help` answers even when required arguments of
    // the parent are missing.
    if (word == help_subcommand_def.name) return help_subcommand();
    const CommandDef* chosen = find_subcommand(current_def(), word);
    if (chosen == nullptr) {
      return error(ErrorKind::InvalidSubcommand, "unrecognized subcommand '" + shown(word) + "'",
                   {{ContextKind::InvalidSubcommand, shown(word)}});
    }
    // Has to run before the new level is pushed: finish_command works on the current command,
    // which must still be the parent here.
    if (std::optional<ParseError> failure = finish_command(true)) return failure;
    result_.levels.push_back(CommandMatch::for_command(*chosen));
    next_positional_ = 0;
    return std::nullopt;
  }

  // `help [COMMAND]...`: the help of the command named by the words after it.
  ParseError help_subcommand() {
    // `target` starts at the current command and grows by one with each word, so "help live start"
    // and "live help start" both end at root, live, start. `help_path` names the help command
    // itself, for its own usage and its own help flag.
    std::vector<const CommandDef*> target = path();
    std::vector<const CommandDef*> help_path = path();
    help_path.push_back(&help_subcommand_def);
    const std::string help_usage = usage_line(result_.program_name, help_path);
    const auto failure = [&](ErrorKind kind, std::string message, ContextKind detail, std::string_view word) {
      return raw_error(kind, std::move(message), {{detail, shown(word)}, {ContextKind::Usage, help_usage}});
    };

    // A local copy is enough, since every way out of this method is an error that ends the match.
    bool options_ended = options_ended_;
    for (std::size_t i = position_ + 1; i < argv_.size(); ++i) {
      const std::string_view word = argv_[i];
      if (!options_ended && word == "--") {
        options_ended = true;
        continue;
      }
      if (!options_ended && (word == "-h" || word == "--help")) return help_request(help_path);
      // Covers long options too, as they also begin with a hyphen.
      if (!options_ended && looks_like_short_option(word)) {
        return failure(ErrorKind::UnknownArgument, "unexpected argument '" + shown(word) + "' found",
                       ContextKind::InvalidArg, word);
      }
      const CommandDef& parent = *target.back();
      const CommandDef* named = nullptr;
      if (!parent.subcommands.empty()) {
        named = word == help_subcommand_def.name ? &help_subcommand_def : find_subcommand(parent, word);
      }
      if (named == nullptr) {
        return failure(ErrorKind::InvalidSubcommand, "unrecognized subcommand '" + shown(word) + "'",
                       ContextKind::InvalidSubcommand, word);
      }
      target.push_back(named);
    }
    return help_request(target);
  }

  // ---- one word ----

  std::optional<ParseError> match_word() {
    const std::string_view word = argv_[position_];
    std::optional<ParseError> failure;
    // The order of these tests matters: "--" and the long options would also pass the short option
    // test.
    if (!options_ended_ && word == "--") {
      options_ended_ = true;
    } else if (!options_ended_ && looks_like_long_option(word)) {
      failure = match_long(word);
    } else if (!options_ended_ && looks_like_short_option(word)) {
      failure = match_short(word);
    } else if (!current_def().subcommands.empty()) {
      // A command with subcommands reads each plain word as a subcommand name, so positionals
      // declared on it would never be filled.
      failure = match_subcommand(word);
    } else {
      failure = match_positional(word);
      return failure;  // advanced past the words it took
    }
    // The position is on the last word used, perhaps an option's value, so one step reaches the
    // next unread word.
    ++position_;
    return failure;
  }

  // ---- validation of a command once its words are read ----

  std::optional<ParseError> finish_command(bool subcommand_chosen) {
    CommandMatch& level = current();
    const CommandDef& def = *level.def;
    // A chosen subcommand counts as input for its parent, so neither the help page nor the missing
    // subcommand error applies then.
    if (!subcommand_chosen) {
      bool any_given = false;
      for (const ArgumentMatch& slot : level.arguments) any_given |= slot.source == ValueSource::CommandLine;
      if (def.help_when_empty && !any_given) {
        return formatted_error(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand,
                               help_text(result_.program_name, path()));
      }
      if (def.needs_subcommand) {
        return error(ErrorKind::MissingSubcommand, "a subcommand is required but one was not provided", {});
      }
    }

    // Gathers all missing arguments before failing, so one error names them all: a line in the
    // message and an InvalidArg pair for each.
    std::string missing;
    std::vector<ContextPair> context;
    for (const ArgumentMatch& slot : level.arguments) {
      if (slot.def->required && slot.source == ValueSource::NotGiven) {
        missing += "\n  " + argument_label(*slot.def);
        context.push_back({ContextKind::InvalidArg, argument_label(*slot.def)});
      }
    }
    if (!missing.empty()) {
      return error(ErrorKind::MissingRequiredArgument,
                   "the following required arguments were not provided:" + missing, std::move(context));
    }

    for (ArgumentMatch& slot : level.arguments) {
      if (slot.source != ValueSource::NotGiven) continue;
      if (slot.def->default_value != nullptr) {
        // Defaults pass through the same conversion as typed words, so a declared default that
        // does not fit its type comes back as an error.
        if (std::optional<ParseError> failure = store(slot, slot.def->default_value, ValueSource::Default)) {
          return failure;
        }
      } else if (slot.def->form == ArgumentForm::Flag) {
        // A flag left out thus holds false. Other optional arguments without a default stay
        // NotGiven with an empty value, and readers must check for that.
        slot.value = false;
        slot.source = ValueSource::Default;
      }
    }
    return std::nullopt;
  }

  const CommandTree& tree_;
  std::span<const std::string> argv_;
  std::size_t position_ = 1;         // the word being read; argv_[0] is the program name
  bool options_ended_ = false;       // after "--" every word is a value
  std::size_t next_positional_ = 0;  // of the current command
  MatchResult result_;
};

}  // namespace

CommandMatch CommandMatch::for_command(const CommandDef& def) {
  CommandMatch match;
  match.def = &def;
  match.arguments.reserve(def.arguments.size());
  // The slots keep pointers to these definitions, so `def` and its arguments must stay in place
  // while the match is used.
  for (const ArgumentDef& argument : def.arguments)
    match.arguments.push_back(ArgumentMatch{&argument, {}, {}});
  return match;
}

// A slot that is found may still be NotGiven; nullptr only means that the command declares no such
// id.
const ArgumentMatch* CommandMatch::find(std::string_view id) const {
  for (const ArgumentMatch& slot : arguments) {
    if (slot.def->id == id) return &slot;
  }
  return nullptr;
}

std::string program_name_of(std::span<const std::string> argv, const CommandDef& root) {
  if (argv.empty()) return std::string(root.name);
  const std::string_view path = argv.front();
  // "/usr/bin/tovra" gives "tovra", and a name without a slash is used whole. A path ending in a
  // slash leaves nothing, so the root's name is used.
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.empty() ? std::string(root.name) : decode_lossy(last);
}

std::variant<MatchResult, ParseError> match_command_line(const CommandTree& tree,
                                                         std::span<const std::string> argv) {
  return Matcher(tree, argv).run();
}

}  // namespace tovra::cli
