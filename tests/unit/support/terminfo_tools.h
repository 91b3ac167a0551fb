#pragma once
// Helpers for tests that check terminal-capability handling against the system's
// own terminal tools (tic compiles entries, tput and infocmp read and expand them):
// temporary folders, running a tool for its standard output, and writing
// capability strings in the source form that tic reads.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "tests/unit/support/shell_command.h"

namespace testsupport {

// A new empty folder in the temporary folder, removed with its contents when this
// goes away.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/tovra-terminfo-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  bool created() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes `contents` to `path`, creating the folders on the way. True on success.
inline bool write_file(const std::string& path, std::string_view contents) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return static_cast<bool>(out);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command with `input` on its standard input; keeps its standard
// output only (standard error is dropped) and its exit status.
inline CommandResult run_for_output(const std::string& command, std::string_view input = {}) {
  CommandResult result;
  const TemporaryFile input_file(input);
  if (!input_file.created()) return result;
  const std::string line = "{ " + command + "; } < " + shell_quoted(input_file.path()) + " 2>/dev/null";
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The start of a command that runs a terminal tool on the entries in `database`
// only: TERMINFO names it, and no other folder setting or home folder interferes.
inline std::string with_database(const std::string& database) {
  return "env -u TERMINFO_DIRS HOME=/nonexistent TERMINFO=" + shell_quoted(database) + " ";
}

// The start of a command that runs a terminal tool on the system's database.
inline std::string with_system_database() { return "env -u TERMINFO -u TERMINFO_DIRS HOME=/nonexistent "; }

// Compiles terminal-capability source `source` into `database` with tic, extended
// capabilities included. True when tic succeeded.
inline bool compile_entries(const std::string& database, std::string_view source) {
  const TemporaryFile source_file(source);
  if (!source_file.created()) return false;
  const CommandResult result =
      run_for_output("tic -x -o " + shell_quoted(database) + " " + shell_quoted(source_file.path()));
  return result.status == 0;
}

// A capability value as tic's source form writes it: separators and escape
// characters escaped, control and non-ASCII bytes in octal.
inline std::string capability_source(std::string_view value) {
  std::string text;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 27) {
      text += "\\E";
    } else if (c == ',' || c == '\\' || c == '^') {
      text += '\\';
      text += c;
    } else if (byte <= 32 || byte >= 127) {
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                            static_cast<char>('0' + ((byte >> 3) & 7)), static_cast<char>('0' + (byte & 7)),
                            '\0'};
      text += octal;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace testsupport
