// Fuzzes the runner's option parsing. The input, cut into words at NUL bytes, is the
// argument list (program path first); a word that starts with byte 0x01 is instead an
// environment setting: its next byte picks the setting, the rest is its value.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "testrun/options/parse_options.h"
#include "testrun/options/thread_settings.h"

namespace {

using fuzzsupport::require;

constexpr std::size_t max_words = 64;
// A word made of this byte alone names no setting, so read_input keeps it as an argument.
constexpr char setting_mark = '\x01';

// A setting is picked by its position here, modulo the array size, so reordering or adding entries
// changes what an existing input means.
constexpr std::array<const char*, 10> setting_names = {
    testrun::env_names::no_capture,   testrun::env_names::threads,   testrun::env_names::shuffle,
    testrun::env_names::shuffle_seed, testrun::env_names::time_unit, testrun::env_names::time_integration,
    testrun::env_names::time_doc,     testrun::env_names::unstable,  testrun::env_names::min_stack,
    testrun::env_names::backtrace,
};

struct FuzzInput {
  std::vector<std::string> args;
  // The transparent comparator lets the environment lookup search by string_view without building
  // a string first.
  std::map<std::string, std::string, std::less<>> settings;
  // Ranges from 0 to 16, and stays 0 for empty input.
  std::size_t available_parallelism = 0;
};

FuzzInput read_input(std::string_view bytes) {
  FuzzInput input;
  if (!bytes.empty()) {
    // The first byte is the machine's parallelism; the rest are the words.
    input.available_parallelism = static_cast<unsigned char>(bytes.front()) % 17;
    bytes.remove_prefix(1);
  }
  for (std::string& word : fuzzsupport::split_words(bytes, max_words)) {
    if (word.size() >= 2 && word[0] == setting_mark) {
      // For example, 'A' is 65, and 65 % 10 = 5 picks time_integration.
      const auto pick = static_cast<unsigned char>(word[1]) % setting_names.size();
      // A later word for the same setting replaces the earlier one. A word of exactly two bytes
      // stores an empty value, which the lookup reports as set, not as missing.
      input.settings[setting_names[pick]] = word.substr(2);
    } else {
      input.args.push_back(std::move(word));
    }
  }
  return input;
}

bool any_holds_line_feed(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (text.find('\n') != std::string::npos) return true;
  }
  return false;
}

// The size test must come first: with a longer `end` the unsigned subtraction would wrap round and
// substr would throw. An empty `end` matches every text.
bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Starts at index 1 to pass over the program path. Comparing tails accepts a value that is a whole
// word as well as one joined to an option name: "abc" is the tail of "--skip=abc". An empty value
// matches as soon as there is one argument after the path.
bool is_argument_suffix(const std::string& value, const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (ends_with(args[i], value)) return true;
  }
  return false;
}

// An error message is one line, unless the line feed came in with an argument or
// setting that the message quotes.
void check_message(const std::string& message, bool input_has_line_feed, std::string_view what) {
  require(!message.empty(), std::string(what) + " is not empty");
  require(input_has_line_feed || message.find('\n') == std::string::npos, std::string(what) + " is one line",
          message);
}

// Equal limits are accepted. As warn is at least 0 and critical is not below it, critical cannot
// be negative either.
void check_threshold(const testrun::TimeThreshold& threshold) {
  require(threshold.warn.count() >= 0 && threshold.warn <= threshold.critical,
          "a time threshold warns no later than it is critical");
}

// Checks what a successful parse promises, then feeds the options to the thread-count and
// stack-size functions. `env` has to be the lookup over `input.settings`, since the stack-size
// check compares its result with that map.
void check_options(const testrun::ParsedOptions& parsed, const FuzzInput& input,
                   const testrun::EnvLookup& env, bool settings_have_line_feed) {
  const testrun::RunnerOptions& options = parsed.options;
  require(!options.test_threads || *options.test_threads > 0, "the thread count is never 0");
  if (options.time_options) {
    check_threshold(options.time_options->unit);
    check_threshold(options.time_options->integration);
    check_threshold(options.time_options->doc);
  }
  // A filter must equal a whole argument, whereas a skip value may be just the tail of one.
  for (const std::string& filter : options.filters) {
    require(std::find(input.args.begin() + 1, input.args.end(), filter) != input.args.end(),
            "every filter is an argument", filter);
  }
  for (const std::string& skip : options.skip) {
    require(is_argument_suffix(skip, input.args), "every skip filter comes from an argument", skip);
  }
  require(parsed.logfile_deprecated_warning == options.logfile.has_value(),
          "the log file warning goes with --logfile");

  // A parallelism of 0 is passed on as it is, and the count that comes back must still be
  // positive.
  const auto threads = testrun::effective_thread_count(options, env, input.available_parallelism);
  if (const auto* count = std::get_if<std::size_t>(&threads)) {
    require(*count > 0, "the effective thread count is positive");
    require(!options.test_threads || *count == *options.test_threads,
            "--test-threads decides the thread count");
  } else {
    check_message(std::get<testrun::FatalSettingError>(threads).message, settings_have_line_feed,
                  "a thread-count setting error");
  }
  const std::size_t stack_size = testrun::test_thread_stack_size(env);
  // Only the presence of the setting counts here: once it is there, whatever its value, any stack
  // size is accepted.
  require(
      input.settings.contains(testrun::env_names::min_stack) || stack_size == std::size_t{2} * 1024 * 1024,
      "without a setting the stack size is 2 MiB");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzInput input = read_input(fuzzsupport::input_bytes(data, size));
  // Holds `input` by reference and returns copies of the values. An unset name gives nullopt,
  // which keeps it distinct from a setting with an empty value.
  const testrun::EnvLookup env = [&input](std::string_view name) -> std::optional<std::string> {
    const auto found = input.settings.find(name);
    if (found == input.settings.end()) return std::nullopt;
    return found->second;
  };
  // One line feed in any setting lifts the one-line rule for all setting errors, because the check
  // does not work out which value a message quotes.
  bool settings_have_line_feed = false;
  for (const auto& [name, value] : input.settings) {
    if (value.find('\n') != std::string::npos) settings_have_line_feed = true;
  }

  const testrun::OptionsParse parsed = testrun::parse_runner_options(input.args, env);
  if (const auto* options = std::get_if<testrun::ParsedOptions>(&parsed)) {
    check_options(*options, input, env, settings_have_line_feed);
  } else if (const auto* help = std::get_if<testrun::HelpRequested>(&parsed)) {
    require(help->text.starts_with("Usage: ") && ends_with(help->text, "\n"),
            "the help starts with its usage line and ends with a line feed", help->text);
    require(help->text.find("\n\nOptions:\n") != std::string::npos, "the help lists the options", help->text);
  } else if (const auto* error = std::get_if<testrun::OptionError>(&parsed)) {
    // Usage errors are excused by line feeds in the arguments, setting errors by those in the
    // settings.
    check_message(error->message, any_holds_line_feed(input.args), "a usage error message");
  } else {
    check_message(std::get<testrun::FatalSettingError>(parsed).message, settings_have_line_feed,
                  "a setting error message");
  }
  return 0;
}
