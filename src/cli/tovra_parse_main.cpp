// tovra-parse: parses its own arguments as a `tovra` command line and prints the
// parsed command, or shows help, the version or the parse error as `tovra` would.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cli/parse.h"

namespace {

// Writes all of `text`; output errors leave nothing more to do than the status.
bool write_all(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

int parse_and_print(int argc, char** argv) {
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(argc > 0 ? argc : 1));
  words.emplace_back("tovra");
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);

  const tovra::cli::ParseResult result = tovra::cli::parse_command_line(words);
  if (const auto* cli = std::get_if<tovra::cli::Cli>(&result)) {
    const std::string line = (cli->command ? tovra::cli::render(*cli->command) : std::string("None")) + "\n";
    return write_all(stdout, line) ? 0 : 1;
  }
  const auto& error = std::get<tovra::cli::ParseError>(result);
  if (tovra::cli::is_requested_output(error))
    return write_all(stdout, tovra::cli::display_text(error)) ? 0 : 1;
  write_all(stderr, tovra::cli::display_text(error));
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return parse_and_print(argc, argv);
  } catch (const std::exception& failure) {
    // Only running out of memory gets here; report it rather than abort.
    std::fputs("tovra-parse: ", stderr);
    std::fputs(failure.what(), stderr);
    std::fputc('\n', stderr);
    return 1;
  }
}
