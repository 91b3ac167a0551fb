#pragma once
// IWYU pragma: private
// The standard capability names of compiled terminal-capability entries, in the
// order in which an entry stores its booleans, numbers and strings.

#include <array>
#include <optional>
#include <string_view>

namespace testrun {

inline constexpr std::size_t standard_boolean_count = 44;
inline constexpr std::size_t standard_number_count = 39;
inline constexpr std::size_t standard_string_count = 414;

extern const std::array<std::string_view, standard_boolean_count> standard_boolean_names;
extern const std::array<std::string_view, standard_number_count> standard_number_names;
extern const std::array<std::string_view, standard_string_count> standard_string_names;

// The storage index of a standard capability of each kind, or nothing when `name`
// is not a standard capability of that kind.
std::optional<std::size_t> standard_boolean_index(std::string_view name);
std::optional<std::size_t> standard_number_index(std::string_view name);
std::optional<std::size_t> standard_string_index(std::string_view name);

}  // namespace testrun
