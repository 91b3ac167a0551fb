// Fuzzes the expansion of parameterised capability strings. The input starts with
// the parameters: a count byte, then for each parameter a kind byte followed by a
// 32-bit little-endian number (even kind) or a length byte and that many bytes (odd
// kind). The rest of the input is the capability string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "testrun/terminal/tparm.h"

namespace {

using fuzzsupport::require;

struct FuzzInput {
  std::vector<testrun::TparmParam> params;
  std::string_view capability;
};

// Takes up to `count` bytes from the front of `bytes`.
std::string_view take(std::string_view& bytes, std::size_t count) {
  const std::string_view part = bytes.substr(0, count);
  bytes.remove_prefix(part.size());
  return part;
}

FuzzInput read_input(std::string_view bytes) {
  FuzzInput input;
  const std::string_view count = take(bytes, 1);
  // Up to 11 parameters: more than the nine a string can name.
  const std::size_t param_count = count.empty() ? 0 : static_cast<unsigned char>(count[0]) % 12;
  for (std::size_t i = 0; i < param_count && !bytes.empty(); ++i) {
    const auto kind = static_cast<unsigned char>(take(bytes, 1)[0]);
    if (kind % 2 == 0) {
      std::uint32_t value = 0;
      const std::string_view number = take(bytes, 4);
      for (std::size_t k = number.size(); k-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(number[k]);
      input.params.emplace_back(static_cast<std::int32_t>(value));
    } else {
      const std::string_view length = take(bytes, 1);
      const std::size_t size = length.empty() ? 0 : static_cast<unsigned char>(length[0]) % 64;
      input.params.emplace_back(std::string(take(bytes, size)));
    }
  }
  input.capability = bytes;
  return input;
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string outcome_text(const testrun::TparmResult& result) {
  if (const auto* text = std::get_if<std::string>(&result)) return "text " + *text;
  return "error " + std::get<testrun::TparmError>(result).message;
}

void check_result(const testrun::TparmResult& result, bool nul_free_input) {
  if (const auto* text = std::get_if<std::string>(&result)) {
    require(text->size() <= testrun::max_expansion_size, "an expansion stays within its size limit");
    require(!nul_free_input || !holds_nul(*text), "an expansion of NUL-free input holds no NUL byte", *text);
  } else {
    require(!std::get<testrun::TparmError>(result).message.empty(), "an expansion error says why");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FuzzInput input = read_input(fuzzsupport::input_bytes(data, size));
  bool nul_free_input = !holds_nul(input.capability);
  for (const testrun::TparmParam& param : input.params) {
    if (const auto* text = std::get_if<std::string>(&param))
      nul_free_input = nul_free_input && !holds_nul(*text);
  }

  // Twice with the same static variables, as a terminal expands its capabilities.
  testrun::TparmStaticVariables statics;
  const testrun::TparmResult first = testrun::expand_parameterised(input.capability, input.params, statics);
  check_result(first, nul_free_input);
  const testrun::TparmStaticVariables after_first = statics;
  const testrun::TparmResult second = testrun::expand_parameterised(input.capability, input.params, statics);
  check_result(second, nul_free_input);

  // The static variables are the only state carried from one expansion to the next.
  testrun::TparmStaticVariables replay = after_first;
  require(outcome_text(testrun::expand_parameterised(input.capability, input.params, replay)) ==
              outcome_text(second),
          "an expansion depends only on its input and static variables");
  return 0;
}
