#pragma once
// Parsing a `tovra` command line from its words, for the grammar's tests.

#include <string>
#include <utility>
#include <vector>

#include "cli/parse.h"
#include "testrun/check/check.h"

namespace testsupport {

// Parses "tovra" followed by `words`.
inline tovra::cli::ParseResult parse_tovra(std::vector<std::string> words) {
  words.insert(words.begin(), "tovra");
  return tovra::cli::parse_command_line(words);
}

// The one-line rendering of a parse result: the command, or the error's kind name.
inline std::string outcome_of(const tovra::cli::ParseResult& result) {
  if (const auto* cli = std::get_if<tovra::cli::Cli>(&result)) {
    return cli->command ? tovra::cli::render(*cli->command) : std::string("no command");
  }
  return "error " + std::string(tovra::cli::kind_name(std::get<tovra::cli::ParseError>(result).kind));
}

// The error of `result`; fails the test when the parse succeeded.
inline tovra::cli::ParseError expect_error(const tovra::cli::ParseResult& result) {
  if (const auto* cli = std::get_if<tovra::cli::Cli>(&result)) {
    testrun::fail("expected a parse error, got " +
                  (cli->command ? tovra::cli::render(*cli->command) : "no command"));
  }
  return std::get<tovra::cli::ParseError>(result);
}

// Words joined by blanks, to name a case in failure messages.
inline std::string joined(const std::vector<std::string>& words) {
  std::string text = "tovra";
  for (const std::string& word : words) text += " " + word;
  return text;
}

}  // namespace testsupport
