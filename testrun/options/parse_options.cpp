/*
 * Turns the process arguments and environment settings into RunnerOptions, a help text or an
 * error. parse_runner_options scans the arguments, answers a help request, and otherwise passes
 * the scanned result to a Validation. Its run() calls the steps in a fixed order; they fill
 * options_ and consult gate_open_, so open_gate must come first. The first failing step decides
 * the result, so the order also fixes which error is shown when several apply.
 */
#include "testrun/options/parse_options.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "testrun/options/argument_scan.h"
#include "testrun/options/number_parse.h"
#include "testrun/options/settings.h"

namespace testrun {
namespace {

using enum OptionId;

// The kind is the noun after the quoted name: "json" with "format" begins the message as: The
// "json" format is only accepted.
std::string only_with_gate(std::string_view what, std::string_view kind) {
  return "The \"" + std::string(what) + "\" " + std::string(kind) +
         " is only accepted on the nightly compiler with -Z unstable-options";
}

std::string number_error_message(NumberError error) {
  return "(error: " + std::string(number_error_text(error)) + ")";
}

// Checks the gathered arguments and settings step by step; the first failing step ends it.
class Validation {
 public:
  Validation(const ScannedArguments& arguments, const EnvLookup& env) : arguments_(arguments), env_(env) {}

  // Call this once per object, because the successful path moves options_ into the result.
  OptionsParse run() {
    if (auto error = open_gate()) return *error;
    // The flags are refused in the order of this list: --report-time with --fail-fast and no -Z
    // names fail-fast in the error.
    for (OptionId id : {ForceRunInProcess, ExcludeShouldPanic, FailFast, ReportTime, EnsureTime}) {
      if (given(id) && !gate_open_) return OptionError{only_with_gate(option_spec(id).long_name, "flag")};
    }
    options_.force_run_in_process = given(ForceRunInProcess);
    options_.exclude_expected_failure = given(ExcludeShouldPanic);
    options_.fail_fast = given(FailFast);
    // Either flag creates the time options, but EnsureTime alone sets ensure_time. Without both,
    // the threshold settings are not read, so a malformed one causes no error.
    if (given(ReportTime) || given(EnsureTime)) {
      auto time_options = read_time_options(given(EnsureTime), env_);
      if (auto* error = std::get_if<FatalSettingError>(&time_options)) return std::move(*error);
      options_.time_options = std::get<TimeOptions>(time_options);
    }
    if (auto error = read_shuffle()) return *error;
    if (auto failure = read_shuffle_seed()) {
      // The failure holds one of two error types; the visitor widens whichever it is to
      // OptionsParse.
      return std::visit([](auto& error) -> OptionsParse { return std::move(error); }, *failure);
    }
    if (auto error = read_selection()) return *error;
    // Any one of the three sources is enough, so a setting of "0" does not cancel a flag that was
    // given.
    options_.no_capture =
        given(NoCapture) || given(NoCaptureDeprecated) || switch_setting_on(env_, env_names::no_capture);
    if (auto error = read_test_threads()) return *error;
    if (auto error = read_color()) return *error;
    if (auto error = read_format()) return *error;
    options_.show_output = given(ShowOutput);
    return ParsedOptions{std::move(options_), given(Logfile)};
  }

 private:
  using Failure = std::optional<std::variant<OptionError, FatalSettingError>>;

  bool given(OptionId id) const { return arguments_.given(id); }
  const std::string* value(OptionId id) const { return arguments_.value(id); }

  // -Z opens the gate when the gate setting is present and its value is "unstable-options".
  std::optional<OptionError> open_gate() {
    const std::string* z = value(Unstable);
    // The gate setting alone does not open the gate; -Z must be given as well.
    if (z == nullptr) return std::nullopt;
    // This check precedes the one on the value, so a misspelt value gets this message when the
    // setting is absent. Presence is what counts: a setting of "0" also passes.
    if (!present_setting(env_, env_names::unstable)) {
      return OptionError{"the option `Z` is only accepted on the nightly compiler"};
    }
    if (*z != "unstable-options") return OptionError{"Unrecognized option to `Z`"};
    gate_open_ = true;
    return std::nullopt;
  }

  std::optional<OptionError> read_shuffle() {
    if (given(Shuffle)) {
      if (!gate_open_) return OptionError{only_with_gate("shuffle", "flag")};
      options_.shuffle = true;
    } else if (gate_open_) {
      // The setting is read only when the flag is absent and the gate is open; with the gate
      // closed it is ignored without an error.
      options_.shuffle = switch_setting_on(env_, env_names::shuffle);
    }
    return std::nullopt;
  }

  Failure read_shuffle_seed() {
    // The option takes precedence, and the setting is then not even read. A bad option value is a
    // usage error, while a bad setting is a fatal one, hence the Failure type.
    if (const std::string* seed = value(ShuffleSeed)) {
      if (!gate_open_) return OptionError{only_with_gate("shuffle-seed", "option")};
      const auto number = parse_decimal<std::uint64_t>(*seed);
      if (const auto* error = std::get_if<NumberError>(&number)) {
        return OptionError{"argument for --shuffle-seed must be a number " + number_error_message(*error)};
      }
      options_.shuffle_seed = std::get<std::uint64_t>(number);
    } else if (gate_open_) {
      // An empty setting still counts as present; it fails to parse and is fatal instead of being
      // treated as unset.
      if (const std::optional<std::string> setting = present_setting(env_, env_names::shuffle_seed)) {
        const auto number = parse_decimal<std::uint64_t>(*setting);
        if (std::holds_alternative<NumberError>(number)) {
          return FatalSettingError{std::string(env_names::shuffle_seed) + " is `" + *setting +
                                   "`, should be a number."};
        }
        options_.shuffle_seed = std::get<std::uint64_t>(number);
      }
    }
    return std::nullopt;
  }

  // Which tests to list or run: ignore handling, name filters, tests or benchmarks.
  std::optional<OptionError> read_selection() {
    if (given(IncludeIgnored)) options_.ignored_tests = IgnoredTests::Include;
    if (given(Ignored)) options_.ignored_tests = IgnoredTests::Only;
    options_.exact = given(Exact);
    options_.list = given(List);
    options_.skip = arguments_.values(Skip);
    options_.run_benchmarks = given(Bench);
    // Neither flag gives tests alone, --bench gives benchmarks alone, and --bench with --test
    // gives both.
    options_.run_tests = !given(Bench) || given(Test);
    if (const std::string* logfile = value(Logfile)) options_.logfile = *logfile;
    // By now Only has overwritten Include, which does no harm because the error discards options_.
    if (given(IncludeIgnored) && given(Ignored)) {
      return OptionError{"the options --include-ignored and --ignored are mutually exclusive"};
    }
    options_.filters = arguments_.free_arguments;
    return std::nullopt;
  }

  std::optional<OptionError> read_test_threads() {
    const std::string* text = value(TestThreads);
    if (text == nullptr) return std::nullopt;
    const auto number = parse_decimal<std::size_t>(*text);
    if (const auto* error = std::get_if<NumberError>(&number)) {
      return OptionError{"argument for --test-threads must be a number > 0 " + number_error_message(*error)};
    }
    // Zero is a valid decimal, so parse_decimal lets it through. effective_thread_count returns
    // test_threads without checking it again and relies on this refusal.
    if (std::get<std::size_t>(number) == 0) return OptionError{"argument for --test-threads must not be 0"};
    options_.test_threads = std::get<std::size_t>(number);
    return std::nullopt;
  }

  std::optional<OptionError> read_color() {
    const std::string* text = value(Color);
    if (text == nullptr) return std::nullopt;
    // The words must match exactly, so "Always" is an error.
    if (*text == "auto")
      options_.color = ColorChoice::Auto;
    else if (*text == "always")
      options_.color = ColorChoice::Always;
    else if (*text == "never")
      options_.color = ColorChoice::Never;
    else
      return OptionError{"argument for --color must be auto, always, or never (was " + *text + ")"};
    return std::nullopt;
  }

  // An explicit --format wins over -q/--quiet.
  std::optional<OptionError> read_format() {
    const std::string* text = value(Format);
    if (text == nullptr) {
      options_.format = given(Quiet) ? OutputFormat::Terse : OutputFormat::Pretty;
      return std::nullopt;
    }
    if (*text == "pretty") {
      options_.format = OutputFormat::Pretty;
    } else if (*text == "terse") {
      options_.format = OutputFormat::Terse;
    } else if (*text == "json" || *text == "junit") {
      // The gate matters only once the word is recognised, so an unknown format gets the error
      // below whether the gate is open or not.
      if (!gate_open_) return OptionError{only_with_gate(*text, "format")};
      options_.format = *text == "json" ? OutputFormat::Json : OutputFormat::Junit;
    } else {
      return OptionError{"argument for --format must be pretty, terse, json or junit (was " + *text + ")"};
    }
    return std::nullopt;
  }

  // These are references, so the scanned arguments and the lookup must outlive the Validation.
  const ScannedArguments& arguments_;
  const EnvLookup& env_;
  // Stays false until open_gate has accepted both the setting and the value of -Z.
  bool gate_open_ = false;
  RunnerOptions options_;
};

}  // namespace

OptionsParse parse_runner_options(std::span<const std::string> args, const EnvLookup& env) {
  const std::string_view program_path =
      args.empty() ? std::string_view("...") : std::string_view(args.front());
  // The program path is dropped before scanning. An empty list is passed on as it is, because
  // subspan(1) needs at least one element.
  auto scanned = scan_arguments(args.empty() ? args : args.subspan(1));
  if (auto* error = std::get_if<OptionError>(&scanned)) return std::move(*error);
  const ScannedArguments& arguments = std::get<ScannedArguments>(scanned);
  // Help wins over whatever Validation would reject, such as a bad --color, but not over a scan
  // error, which has already returned.
  if (arguments.given(Help)) return HelpRequested{runner_help_text(program_path)};
  return Validation(arguments, env).run();
}

}  // namespace testrun
