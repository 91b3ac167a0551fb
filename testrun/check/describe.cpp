/*
 * Does the text work behind describe: escaping, number formatting and the storage of a
 * DescriptionSink. The templates in the header choose a rule for each type and call the append
 * functions, whose output accumulates in call order until give_to moves it out.
 */
#include "testrun/check/describe.h"

#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace testrun {
namespace {

// std::to_chars writes no terminating NUL, so the end of the text comes from result.ptr.
template <class Number>
std::string number_text(Number value) {
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

}  // namespace

std::string detail::quoted(TextView view) {
  static constexpr char hex[] = "0123456789abcdef";
  const std::string_view text(view.data(), view.size());
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // below. As unsigned values they are copied unchanged, which keeps UTF-8 text readable.
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\u{";
          if (byte >= 0x10) out += hex[byte >> 4];
          out += hex[byte & 0xf];
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

namespace detail {

// Complete only in this file, so the sink's constructor and destructor have to be defined here.
struct SinkText {
  std::string text;
};

DescriptionSink::DescriptionSink() : text_(new SinkText) {}

// The sink is the sole owner of its text, as copying is deleted.
DescriptionSink::~DescriptionSink() { delete text_; }

void DescriptionSink::append(TextView text) { text_->text.append(text.data(), text.size()); }

void DescriptionSink::append_quoted(TextView text) { text_->text += quoted(text); }

void DescriptionSink::append_signed(long long value) { text_->text += number_text(value); }

void DescriptionSink::append_unsigned(unsigned long long value) { text_->text += number_text(value); }

// std::to_chars without a precision gives the shortest text that reads back as
// the same value, independent of any stream's format state.
void DescriptionSink::append_floating(float value) { text_->text += number_text(value); }
// Each width has its own overload because widening changes the shortest text: 0.1f gives 0.1, but
// as a double it would give 0.10000000149011612.
void DescriptionSink::append_floating(double value) { text_->text += number_text(value); }
void DescriptionSink::append_floating(long double value) { text_->text += number_text(value); }

void DescriptionSink::append_address(const volatile void* address) {
  if (address == nullptr) {
    text_->text += "nullptr";
    return;
  }
  // Room for "0x" and two hex digits per byte, 18 characters for an 8-byte address.
  char digits[2 + 2 * sizeof(std::uintptr_t)] = {'0', 'x'};
  const auto result =
      std::to_chars(digits + 2, digits + sizeof digits, reinterpret_cast<std::uintptr_t>(address), 16);
  text_->text.append(digits, result.ptr);
}

// `value` must point to the type that `write` casts it back to.
void DescriptionSink::append_streamed(void (*write)(std::ostream&, const void*), const void* value) {
  std::ostringstream out;
  write(out, value);
  text_->text += std::move(out).str();
}

// Replaces whatever `out` held. Call it last, as the sink's text is unspecified afterwards.
void DescriptionSink::give_to(std::string* out) { *out = std::move(text_->text); }

TextView DescriptionSink::text() const { return text_->text; }

// The name is escaped but the type is not: int and a"b give <int> named "a\"b".
void write_named_case(DescriptionSink& sink, TextView type, TextView name) {
  sink.append("<");
  sink.append(type);
  sink.append("> named ");
  sink.append_quoted(name);
}

}  // namespace detail
}  // namespace testrun
