#pragma once
// IWYU pragma: private
// Finding the compiled entry of a terminal type in the terminal-capability database.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/core/environment.h"

namespace testrun {

// The longest terminal name that can name an entry: the longest file name.
inline constexpr std::size_t max_terminal_name_length = 255;

// Whether `term` can name an entry: not empty, no "/", no "..", no NUL byte and at
// most max_terminal_name_length bytes. Any other value could make a path outside
// the database folders, so it names no entry.
bool is_safe_terminal_name(std::string_view term);

// The database folders to search, in order: TERMINFO; then each entry of
// TERMINFO_DIRS split at ":" (an empty entry means "/usr/share/terminfo"), or,
// when TERMINFO_DIRS is unset, "$HOME/.terminfo", "/etc/terminfo",
// "/lib/terminfo", "/usr/share/terminfo" and "/boot/system/data/terminfo".
// An unset or empty TERMINFO or HOME contributes no folder.
std::vector<std::string> terminfo_search_folders(const EnvLookup& env);

// The path of the compiled entry for `term`: in the first folder that has it, the
// regular file <first character>/<term>, else <first character as lower-case
// hexadecimal>/<term>. Nothing when `term` is unsafe or no folder has the entry.
std::optional<std::string> find_terminfo_entry(std::string_view term, const EnvLookup& env);

}  // namespace testrun
