// Fuzzes the tovra grammar: the input, cut into words at NUL bytes, follows the
// program name. Beyond not crashing, a parse must succeed with a command whose
// rendering reads back as well-formed records and texts, or fail with a well-formed
// error record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/parse.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/rendering_check.h"

namespace {

using fuzzsupport::require;

constexpr std::size_t max_words = 64;

// Every quoted text in `rendering` reads back, and renders again to exactly the same
// quoted form; outside quoted texts the rendering is printable ASCII.
void check_quoted_texts(std::string_view rendering) {
  for (std::size_t pos = 0; pos < rendering.size();) {
    const auto byte = static_cast<unsigned char>(rendering[pos]);
    if (byte != '"') {
      require(byte >= 0x20 && byte < 0x7F, "a rendering is printable ASCII outside its quoted texts",
              rendering);
      ++pos;
      continue;
    }
    auto read = fuzzcheck::read_quoted_text(rendering, pos);
    if (const auto* failure = std::get_if<fuzzcheck::CheckError>(&read)) {
      fuzzsupport::property_failed("a quoted text is well-formed: " + failure->message, rendering);
    }
    const auto& text = std::get<fuzzcheck::QuotedText>(read);
    require(tovra::cli::render_text(text.bytes) == rendering.substr(pos, text.end - pos),
            "a quoted text renders back to itself", rendering.substr(pos, text.end - pos));
    pos = text.end;
  }
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A text field's value is a word of the command line, the rest of a word after
// "--name=" or "-x", or the default of `mode`.
bool comes_from_words(const std::string& value, const std::vector<std::string>& argv) {
  if (value == "listen") return true;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (ends_with(argv[i], value)) return true;
  }
  return false;
}

void check_command(const tovra::cli::Commands& command, const std::vector<std::string>& argv) {
  const std::string rendering = tovra::cli::render(command);
  check_quoted_texts(rendering);
  auto read = fuzzcheck::RecordReader(rendering).read();
  if (const auto* failure = std::get_if<fuzzcheck::CheckError>(&read)) {
    fuzzsupport::property_failed("a command renders as a well-formed record: " + failure->message, rendering);
  }
  const auto& reading = std::get<fuzzcheck::RecordReading>(read);
  require(reading.name == tovra::cli::variant_name(command), "a rendering starts with its variant name",
          rendering);
  if (const auto* live = std::get_if<tovra::cli::Commands::Live>(&command.value)) {
    require(rendering == "Live { command: " + tovra::cli::render(live->command) + " }",
            "a live command renders its subcommand inside", rendering);
  }
  for (const fuzzcheck::FieldText& text : reading.texts) {
    // Only a path may hold bytes that are not text.
    require(!text.text.has_byte_escape || text.field == "message_file", "only a path holds non-UTF-8 bytes",
            rendering);
    require(comes_from_words(text.text.bytes, argv), "every text value comes from the command line",
            text.field + ": " + text.text.bytes);
  }
  const tovra::cli::Commands copy = command;
  require(tovra::cli::render(copy) == rendering, "a copied command renders the same", rendering);
}

void check_error(const tovra::cli::ParseError& error) {
  const std::string rendering = tovra::cli::render(error);
  const std::string start =
      "ErrorInner { kind: " + std::string(tovra::cli::kind_name(error.kind)) + ", context: ";
  require(rendering.starts_with(start), "an error rendering starts with its kind", rendering);
  require(ends_with(rendering, " }"), "an error rendering ends with a brace", rendering);
  check_quoted_texts(rendering);

  const std::string shown = tovra::cli::display_text(error);
  require(!shown.empty(), "an error's display text is not empty");
  if (!std::holds_alternative<tovra::cli::FormattedMessage>(error.message)) {
    require(shown.starts_with("error: ") && ends_with(shown, "For more information, try '--help'.\n"),
            "a raw error displays as an error line with the hint", shown);
  }
  const bool requested =
      error.kind == tovra::cli::ErrorKind::DisplayHelp || error.kind == tovra::cli::ErrorKind::DisplayVersion;
  require(tovra::cli::is_requested_output(error) == requested, "only help and version are requested output");
}

std::string outcome_text(const tovra::cli::ParseResult& result) {
  if (const auto* cli = std::get_if<tovra::cli::Cli>(&result)) {
    return cli->command ? tovra::cli::render(*cli->command) : std::string("no command");
  }
  return tovra::cli::render(std::get<tovra::cli::ParseError>(result));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> argv = fuzzsupport::split_words(fuzzsupport::input_bytes(data, size), max_words);
  argv.insert(argv.begin(), "tovra");

  const tovra::cli::ParseResult result = tovra::cli::parse_command_line(argv);
  if (const auto* cli = std::get_if<tovra::cli::Cli>(&result)) {
    require(cli->command.has_value(), "a successful parse has a command");
    check_command(*cli->command, argv);
  } else {
    check_error(std::get<tovra::cli::ParseError>(result));
  }
  // The grammar keeps no state: the same words parse the same way again.
  require(outcome_text(tovra::cli::parse_command_line(argv)) == outcome_text(result),
          "parsing the same words twice gives the same outcome");
  return 0;
}
