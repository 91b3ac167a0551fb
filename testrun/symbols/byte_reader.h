#pragma once
// IWYU pragma: private
// A reader of little-endian fields from bytes that may be truncated or garbled:
// every read past the end sets the reader failed and yields zero, so that a parser
// checks once, after a run of reads, instead of before each.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace testrun::symbols {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  bool failed() const { return failed_; }
  bool at_end() const { return position_ >= bytes_.size(); }
  std::size_t position() const { return position_; }
  std::size_t remaining() const { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }

  std::uint64_t unsigned_of(std::size_t size) {
    if (size > 8 || remaining() < size) return fail();
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{bytes_[position_ + i]} << (8 * i);
    position_ += size;
    return value;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(unsigned_of(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(unsigned_of(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(unsigned_of(4)); }
  std::uint64_t u64() { return unsigned_of(8); }

  // LEB128; bits beyond 64 are dropped.
  std::uint64_t uleb() {
    std::uint64_t value = 0;
    unsigned shift = 0;
    while (true) {
      if (at_end()) return fail();
      const unsigned char byte = bytes_[position_++];
      if (shift < 64) value |= std::uint64_t{byte & 0x7fu} << shift;
      shift += 7;
      if ((byte & 0x80u) == 0) return value;
    }
  }
  std::int64_t sleb() {
    std::uint64_t value = 0;
    unsigned shift = 0;
    unsigned char byte = 0;
    do {
      if (at_end()) return static_cast<std::int64_t>(fail());
      byte = bytes_[position_++];
      if (shift < 64) value |= std::uint64_t{byte & 0x7fu} << shift;
      shift += 7;
    } while ((byte & 0x80u) != 0);
    if (shift < 64 && (byte & 0x40u) != 0) value |= ~std::uint64_t{0} << shift;
    return static_cast<std::int64_t>(value);
  }

  // A text ended by a NUL byte (the NUL is passed); a text without one fails.
  std::string_view c_string() {
    for (std::size_t end = position_; end < bytes_.size(); ++end) {
      if (bytes_[end] == 0) {
        std::string_view text(reinterpret_cast<const char*>(bytes_.data() + position_), end - position_);
        position_ = end + 1;
        return text;
      }
    }
    fail();
    return {};
  }

  void skip(std::uint64_t size) {
    if (remaining() < size) {
      fail();
      return;
    }
    position_ += static_cast<std::size_t>(size);
  }

  // The next `size` bytes as a reader of their own; this reader passes them.
  ByteReader sub(std::uint64_t size) {
    if (remaining() < size) {
      fail();
      return ByteReader{};
    }
    ByteReader part(bytes_.subspan(position_, static_cast<std::size_t>(size)));
    position_ += static_cast<std::size_t>(size);
    return part;
  }

 private:
  std::uint64_t fail() {
    failed_ = true;
    position_ = bytes_.size();
    return 0;
  }

  std::span<const unsigned char> bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// The NUL-ended text at `offset` of a string section; empty when out of bounds or unended.
inline std::string_view string_at(std::span<const unsigned char> strings, std::uint64_t offset) {
  if (offset >= strings.size()) return {};
  ByteReader reader(strings.subspan(static_cast<std::size_t>(offset)));
  const std::string_view text = reader.c_string();
  return reader.failed() ? std::string_view{} : text;
}

}  // namespace testrun::symbols
