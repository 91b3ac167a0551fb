#pragma once
// IWYU pragma: private
// The seeded shuffle of the test order: the same seed and names give the same order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace testrun {

// The shuffled order of tests named `names` (in list order): element k is the
// index in `names` of the test that runs k-th.
std::vector<std::size_t> shuffled_order(std::span<const std::string_view> names, std::uint64_t seed);

}  // namespace testrun
