#pragma once
// Reading this repository's sources from a test, to compare the positions the
// runner records with the text that stands there. TOVRA_SOURCE_DIR names the
// repository's root.

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/check/check.h"

namespace tests {

// The lines of `relative_path` under TOVRA_SOURCE_DIR; fails the test if it cannot be read.
inline std::vector<std::string> source_lines(std::string_view relative_path) {
  const char* root = std::getenv("TOVRA_SOURCE_DIR");
  if (root == nullptr) testrun::fail("TOVRA_SOURCE_DIR is not set");
  std::string path = root;
  path += '/';
  path += relative_path;
  std::ifstream source(path);
  if (!source) testrun::fail("cannot read " + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(source, line);) lines.push_back(line);
  return lines;
}

inline bool is_identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

}  // namespace tests
