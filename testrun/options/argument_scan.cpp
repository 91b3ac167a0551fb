/*
 * Sorts the arguments in a single pass over a shared cursor, next_, looking each option up in the
 * runner's option table. Long options and groups of short ones take separate paths, which meet in
 * record_flag() and record_value(). The latter may move the cursor on to consume a separate value.
 * Repeated options are looked for only after the pass, so an error found while scanning is
 * reported first.
 */
#include "testrun/options/argument_scan.h"

#include <optional>
#include <string_view>

#include "testrun/core/utf8.h"

namespace testrun {
namespace {

const OptionSpec* find_long(std::string_view name) {
  for (const OptionSpec& spec : runner_option_table()) {
    if (!spec.long_name.empty() && spec.long_name == name) return &spec;
  }
  return nullptr;
}

const OptionSpec* find_short(std::string_view letter) {
  for (const OptionSpec& spec : runner_option_table()) {
    if (!spec.short_name.empty() && spec.short_name == letter) return &spec;
  }
  return nullptr;
}

// The length of the character at `pos`: a whole UTF-8 sequence when one starts there,
// else a single byte, so that an error message names what the user typed.
std::size_t character_length(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 1;
  if ((lead & 0xE0) == 0xC0)
    length = 2;
  else if ((lead & 0xF0) == 0xE0)
    length = 3;
  else if ((lead & 0xF8) == 0xF0)
    length = 4;
  // A sequence that is cut off or invalid counts as one byte, which also keeps the scan moving
  // forward.
  if (length > 1 && (pos + length > text.size() || !is_valid_utf8(text.substr(pos, length)))) return 1;
  return length;
}

OptionError unrecognized(std::string_view name) {
  return OptionError{"Unrecognized option: '" + std::string(name) + "'"};
}

OptionError missing_argument(std::string_view name) {
  return OptionError{"Argument to option '" + std::string(name) + "' missing"};
}

// Serves for one scan: run() moves the collected result out at its end.
class Scanner {
 public:
  explicit Scanner(std::span<const std::string> arguments) : arguments_(arguments) {}

  std::variant<ScannedArguments, OptionError> run() {
    // The loop header has no step because next_ advances in the body and in record_value().
    for (next_ = 0; next_ < arguments_.size();) {
      const std::string& argument = arguments_[next_++];
      if (argument == "--") {
        while (next_ < arguments_.size()) scanned_.free_arguments.push_back(arguments_[next_++]);
      } else if (argument.size() < 2 || argument[0] != '-') {
        // An empty argument and a lone "-" land here too, as they are shorter than two characters.
        scanned_.free_arguments.push_back(argument);
      } else if (argument[1] == '-') {
        if (auto error = read_long(std::string_view(argument).substr(2))) return *error;
      } else {
        if (auto error = read_short_group(std::string_view(argument).substr(1))) return *error;
      }
    }
    for (const OptionSpec& spec : runner_option_table()) {
      // Flags are covered as well, since each occurrence of a flag adds an entry.
      if (spec.id != OptionId::Skip && scanned_.values(spec.id).size() > 1) {
        return OptionError{"Option '" + std::string(spec.display_name()) + "' given more than once"};
      }
    }
    return std::move(scanned_);
  }

 private:
  // "name" or "name=value", after the two dashes.
  std::optional<OptionError> read_long(std::string_view body) {
    // The first "=" splits the text, so "name=a=b" gives the value "a=b". With "name=" the value
    // is present but empty, and the next argument is not consumed.
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = body.substr(equals + 1);

    const OptionSpec* spec = find_long(name);
    if (spec == nullptr) return unrecognized(name);
    if (spec->takes_value()) return record_value(*spec, name, attached);
    if (attached) return OptionError{"Option '" + std::string(name) + "' does not take an argument"};
    record_flag(*spec);
    return std::nullopt;
  }

  // One or more short options after a single dash; a value option takes the rest of the group.
  std::optional<OptionError> read_short_group(std::string_view group) {
    for (std::size_t pos = 0; pos < group.size();) {
      const std::string_view letter = group.substr(pos, character_length(group, pos));
      pos += letter.size();
      const OptionSpec* spec = find_short(letter);
      if (spec == nullptr) return unrecognized(letter);
      if (spec->takes_value()) {
        std::optional<std::string_view> attached;
        // For a value option x, "-xyz" gives "yz" and "-x=3" gives "=3", as an equals sign has no
        // special meaning here.
        if (pos < group.size()) attached = group.substr(pos);
        return record_value(*spec, letter, attached);
      }
      record_flag(*spec);
    }
    return std::nullopt;
  }

  // The empty entry is what makes given() true for a flag.
  void record_flag(const OptionSpec& spec) { occurrences_of(spec).emplace_back(); }

  // Records one occurrence of a value option; without an attached value it takes the next
  // argument, whatever that looks like.
  std::optional<OptionError> record_value(const OptionSpec& spec, std::string_view name_as_written,
                                          std::optional<std::string_view> attached) {
    std::vector<std::string>& values = occurrences_of(spec);
    if (attached) {
      values.emplace_back(*attached);
    } else if (next_ < arguments_.size()) {
      // Even "--" or text that looks like an option is consumed as the value here, so run() never
      // examines it.
      values.push_back(arguments_[next_++]);
    } else {
      return missing_argument(name_as_written);
    }
    return std::nullopt;
  }

  std::vector<std::string>& occurrences_of(const OptionSpec& spec) {
    // The cast needs each id in the table to be below option_count, the size of the array.
    return scanned_.occurrences[static_cast<std::size_t>(spec.id)];
  }

  // A view only: the caller's strings must outlive the scan, while the result holds copies.
  std::span<const std::string> arguments_;
  std::size_t next_ = 0;
  ScannedArguments scanned_;
};

}  // namespace

std::variant<ScannedArguments, OptionError> scan_arguments(std::span<const std::string> arguments) {
  return Scanner(arguments).run();
}

}  // namespace testrun
