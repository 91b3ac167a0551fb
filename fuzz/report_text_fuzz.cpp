// Fuzzes the text forms of the machine-readable reports. The input is taken as
// captured output or a name: its JSON string form must read back as a strict JSON
// string, its XML attribute and CDATA forms as well-formed XML 1.0 that stands for
// the same characters. Its first eight bytes, taken as a double and as a count of
// nanoseconds, must give plain decimal numbers that read back.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_support.h"
#include "fuzz/json_string_check.h"
#include "fuzz/utf8_check.h"
#include "fuzz/xml_text_check.h"
#include "testrun/core/utf8.h"
#include "testrun/reports/json_text.h"
#include "testrun/reports/xml_text.h"

namespace {

using fuzzsupport::property_failed;
using fuzzsupport::require;

// What a checker read back, or the end of the run with its complaint.
std::string read_back(const std::variant<std::string, fuzzcheck::CheckError>& read, std::string_view what,
                      std::string_view text) {
  if (const auto* failure = std::get_if<fuzzcheck::CheckError>(&read)) {
    property_failed(std::string(what) + ": " + failure->message, text);
  }
  return std::get<std::string>(read);
}

void check_json(std::string_view bytes) {
  // Byte by byte: every byte comes back.
  const std::string quoted = '"' + testrun::json_escape(bytes) + '"';
  require(read_back(fuzzcheck::decode_json_string(quoted, false), "an escaped string is a JSON string",
                    quoted) == bytes,
          "an escaped string stands for its bytes", quoted);

  // As the report writes output: decoded first, so the line is valid UTF-8 too.
  const std::string text = testrun::decode_utf8_lossy(bytes);
  require(fuzzcheck::is_well_formed_utf8(text), "lossy decoding gives well-formed UTF-8", text);
  require(!fuzzcheck::is_well_formed_utf8(bytes) || text == bytes, "lossy decoding keeps well-formed UTF-8",
          text);
  const std::string report_quoted = '"' + testrun::json_escape(text) + '"';
  require(read_back(fuzzcheck::decode_json_string(report_quoted, true), "a report string is strict JSON",
                    report_quoted) == text,
          "a report string stands for the decoded text", report_quoted);
}

void check_xml(std::string_view bytes) {
  const std::string characters = testrun::xml_characters(bytes);
  const auto allowed = fuzzcheck::check_xml_characters(characters);
  if (const auto* failure = std::get_if<fuzzcheck::CheckError>(&allowed)) {
    property_failed("XML text holds only XML characters: " + failure->message, characters);
  }
  require(
      !std::holds_alternative<std::monostate>(fuzzcheck::check_xml_characters(bytes)) || characters == bytes,
      "text that XML can carry is kept as it is", characters);

  const std::string attribute = testrun::xml_attribute(bytes);
  require(read_back(fuzzcheck::decode_attribute_value(attribute), "an attribute value is well-formed",
                    attribute) == characters,
          "an attribute value stands for the text", attribute);

  const std::string cdata = testrun::cdata_text(bytes);
  require(read_back(fuzzcheck::decode_cdata_content(cdata), "CDATA text is well-formed", cdata) == characters,
          "CDATA text stands for the text", cdata);
  require(cdata.find("<?") == std::string::npos, "CDATA text holds no \"<?\"", cdata);
}

// "-"?, whole digits without leading zeros, then "." and digits not ending in 0, if any.
bool is_plain_decimal(std::string_view text) {
  if (text.starts_with("-")) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const auto all_digits = [](std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!all_digits(whole) || (whole.size() > 1 && whole[0] == '0')) return false;
  if (point == std::string_view::npos) return true;
  const std::string_view fraction = text.substr(point + 1);
  return all_digits(fraction) && fraction.back() != '0';
}

void check_numbers(std::string_view bytes) {
  if (bytes.size() < sizeof(double)) return;
  double value = 0;
  std::memcpy(&value, bytes.data(), sizeof value);
  const std::string text = testrun::float_text(value);
  if (!std::isfinite(value)) {
    require(text == "0", "NaN and infinities are written as 0", text);
  } else {
    require(is_plain_decimal(text), "a number is plain decimal, without exponent", text);
    const double back = std::strtod(text.c_str(), nullptr);
    require(std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(value),
            "a number reads back as the same double", text);
  }

  std::int64_t count = 0;
  std::memcpy(&count, bytes.data(), sizeof count);
  const std::string seconds = testrun::json_seconds(std::chrono::nanoseconds(count));
  require(is_plain_decimal(seconds), "a duration is plain decimal", seconds);
  const double expected = static_cast<double>(count) / 1e9;
  require(std::fabs(std::strtod(seconds.c_str(), nullptr) - expected) <= std::fabs(expected) * 1e-12,
          "a duration is its count of seconds", seconds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzzsupport::input_bytes(data, size);
  check_json(bytes);
  check_xml(bytes);
  check_numbers(bytes);
  return 0;
}
