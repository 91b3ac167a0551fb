#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds) over a byte sequence.

#include <cstdint>
#include <string_view>

namespace testrun {

std::uint64_t siphash13(std::string_view bytes, std::uint64_t key0 = 0, std::uint64_t key1 = 0);

}  // namespace testrun
