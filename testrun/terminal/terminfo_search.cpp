/*
 * Turns a terminal name into the path of a compiled entry on disk, using environment values that
 * the caller supplies through a lookup. The name is checked before any path is built; then each
 * folder, in priority order, is tried with two subfolder spellings until a regular file turns up.
 * Nothing is cached, so each call consults the environment and the file system again.
 */
#include "testrun/terminal/terminfo_search.h"

#include <sys/stat.h>

namespace testrun {

namespace {

constexpr std::string_view default_folder = "/usr/share/terminfo";

// stat follows symbolic links, so a link to a regular file counts; a failed call, as for a missing
// path, counts as no file.
bool is_regular_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// High half first: 'x' is 0x78 and gives "78". The unsigned parameter keeps both indices within 0
// to 15.
std::string hex_of(unsigned char byte) {
  constexpr std::string_view digits = "0123456789abcdef";
  return {digits[byte >> 4], digits[byte & 0x0f]};
}

// folder/subfolder/name, built in one buffer.
std::string entry_path(std::string_view folder, std::string_view subfolder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + subfolder.size() + name.size() + 2);
  path.append(folder).append("/").append(subfolder).append("/").append(name);
  return path;
}

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> split_at_colons(std::string_view text) {
  std::vector<std::string> parts;
  while (true) {
    const std::size_t colon = text.find(':');
    parts.emplace_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return parts;
    text.remove_prefix(colon + 1);
  }
}

}  // namespace

bool is_safe_terminal_name(std::string_view term) {
  return !term.empty() && term.size() <= max_terminal_name_length &&
         term.find('/') == std::string_view::npos && term.find("..") == std::string_view::npos &&
         term.find('\0') == std::string_view::npos;
}

std::vector<std::string> terminfo_search_folders(const EnvLookup& env) {
  std::vector<std::string> folders;
  if (const auto terminfo = env("TERMINFO"); terminfo && !terminfo->empty()) {
    folders.push_back(*terminfo);
  }
  // Set but empty still counts as set: it adds the default folder, and the early return leaves out
  // HOME and the built-in list.
  if (const auto dirs = env("TERMINFO_DIRS")) {
    for (std::string& entry : split_at_colons(*dirs)) {
      folders.push_back(entry.empty() ? std::string(default_folder) : std::move(entry));
    }
    return folders;
  }
  if (const auto home = env("HOME"); home && !home->empty()) {
    folders.push_back(*home + "/.terminfo");
  }
  for (std::string_view folder :
       {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}) {
    folders.emplace_back(folder);
  }
  return folders;
}

std::optional<std::string> find_terminfo_entry(std::string_view term, const EnvLookup& env) {
  if (!is_safe_terminal_name(term)) return std::nullopt;
  const auto first = static_cast<unsigned char>(term.front());
  const std::string name(term);
  for (const std::string& folder : terminfo_search_folders(env)) {
    for (const std::string& subfolder : {std::string(1, static_cast<char>(first)), hex_of(first)}) {
      std::string path = entry_path(folder, subfolder, name);
      if (is_regular_file(path)) return path;
    }
  }
  return std::nullopt;
}

}  // namespace testrun
