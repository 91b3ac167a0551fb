/*
 * Turns a compiled terminal-capability file into a TerminfoEntry and answers lookups by capability
 * name. read_terminfo_file loads a bounded number of bytes and hands them to parse_terminfo, which
 * takes the number width and size limit from the magic number, then reads the standard sections
 * and, if bytes remain, the extended one. One ByteReader runs through all of them, so sections
 * must be read in storage order. The first failure ends the parse, and the partly filled entry is
 * dropped. Lookups try the standard arrays by index, then the extended ones by name.
 */
#include "testrun/terminal/terminfo_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "testrun/core/io_result.h"
#include "testrun/terminal/terminfo_names.h"

namespace testrun {

namespace {

// The magic numbers are octal: 0432 is 0x011A, stored as the bytes 1A 01, and 01036 is 0x021E,
// stored as 1E 02.
constexpr std::uint16_t legacy_magic = 0432;
constexpr std::uint16_t extended_number_magic = 01036;

// Bounds-checked little-endian reads over the bytes of an entry.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  // The subtraction cannot wrap, because take and align_even never move the position past the end.
  std::size_t remaining() const { return bytes_.size() - position_; }

  std::optional<std::string_view> take(std::size_t count) {
    // Comparing with what remains, rather than adding count to the position, avoids an overflow. A
    // refused read consumes nothing.
    if (count > remaining()) return std::nullopt;
    const std::string_view part = bytes_.substr(position_, count);
    position_ += count;
    return part;
  }

  std::optional<std::uint32_t> unsigned_little_endian(std::size_t width) {
    const auto part = take(width);
    if (!part) return std::nullopt;
    std::uint32_t value = 0;
    // Goes from the last byte to the first, so the bytes 1A 01 give 0x01 and then 0x011A. The cast
    // to unsigned char keeps a byte of 0x80 or more from spreading its sign over the higher bits.
    for (std::size_t i = width; i-- > 0;) {
      value = (value << 8) | static_cast<unsigned char>((*part)[i]);
    }
    return value;
  }

  // A signed number of `width` bytes (2 or 4).
  std::optional<std::int32_t> signed_number(std::size_t width) {
    const auto value = unsigned_little_endian(width);
    if (!value) return std::nullopt;
    // The 16-bit step restores the sign: FF FF is read as 65535 and becomes -1. Without it, the
    // negative values that mark absent capabilities would look like large valid ones.
    if (width == 2) return static_cast<std::int16_t>(static_cast<std::uint16_t>(*value));
    return static_cast<std::int32_t>(*value);
  }

  // Skips the pad byte that keeps the next section at an even position.
  void align_even() {
    // Evenness is counted from the start of the entry, not of the section. At the end of the input
    // there is nothing to skip, and that is no error.
    if (position_ % 2 != 0 && remaining() > 0) ++position_;
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

TerminfoError error(std::string message) { return TerminfoError{std::move(message)}; }

// The NUL-terminated string at `offset` of `table`, or nothing when it does not
// lie wholly inside the table.
std::optional<std::string_view> string_at(std::string_view table, std::size_t offset) {
  // In a table "ab", NUL, "cd", offset 0 gives "ab", offset 2 gives an empty string, and offset 3
  // gives nothing because no NUL follows it.
  if (offset >= table.size()) return std::nullopt;
  const std::size_t end = table.find('\0', offset);
  if (end == std::string_view::npos) return std::nullopt;
  return table.substr(offset, end - offset);
}

// Reads `count` section sizes, none of which may be negative.
std::variant<std::vector<std::size_t>, TerminfoError> read_sizes(ByteReader& in, std::size_t count,
                                                                 std::string_view section) {
  std::vector<std::size_t> sizes;
  for (std::size_t i = 0; i < count; ++i) {
    const auto size = in.signed_number(2);
    if (!size) return error("the " + std::string(section) + " header is truncated");
    if (*size < 0) return error("the " + std::string(section) + " header has a negative size");
    // Two signed bytes limit a size to 32767, so the sums of sizes made by the callers cannot
    // overflow.
    sizes.push_back(static_cast<std::size_t>(*size));
  }
  return sizes;
}

// Reads `count` numbers of `width` bytes, or gives the error `truncated`.
std::variant<std::vector<std::int32_t>, TerminfoError> read_numbers(ByteReader& in, std::size_t count,
                                                                    std::size_t width,
                                                                    std::string_view truncated) {
  std::vector<std::int32_t> numbers;
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = in.signed_number(width);
    // Negative numbers pass through as they are; what they mean is left to the caller.
    if (!number) return error(std::string(truncated));
    numbers.push_back(*number);
  }
  return numbers;
}

// Reads the standard sections: names, booleans, numbers, string offsets and table.
std::optional<TerminfoError> read_standard_sections(ByteReader& in, std::size_t number_width,
                                                    TerminfoEntry& entry) {
  auto sizes_or_error = read_sizes(in, 5, "entry");
  if (auto* failure = std::get_if<TerminfoError>(&sizes_or_error)) return *failure;
  const auto& sizes = std::get<std::vector<std::size_t>>(sizes_or_error);
  const std::size_t names_size = sizes[0], boolean_count = sizes[1], number_count = sizes[2],
                    string_count = sizes[3], table_size = sizes[4];

  const auto names = in.take(names_size);
  if (!names) return error("the entry is truncated in its names");
  // The whole section is consumed, but the text is kept up to its first NUL. A section without one
  // is refused.
  const std::size_t names_end = names->find('\0');
  if (names_end == std::string_view::npos) return error("the names of the entry are not terminated");
  entry.names = std::string(names->substr(0, names_end));

  const auto booleans = in.take(boolean_count);
  if (!booleans) return error("the entry is truncated in its booleans");
  for (const char value : *booleans) entry.booleans.push_back(value == 1);
  // The header takes 12 bytes (magic and five sizes), so with 20 bytes of names and 37 booleans
  // the position is 69, and one pad byte is skipped to start the numbers at 70.
  in.align_even();

  auto numbers_or_error =
      read_numbers(in, number_count, number_width, "the entry is truncated in its numbers");
  if (auto* failure = std::get_if<TerminfoError>(&numbers_or_error)) return *failure;
  for (const std::int32_t number : std::get<std::vector<std::int32_t>>(numbers_or_error)) {
    // An absent number still gets a slot, because lookups use the position in this list as the
    // standard capability index.
    entry.numbers.push_back(number >= 0 ? std::optional<std::int32_t>(number) : std::nullopt);
  }

  // String offsets are two bytes wide in both formats; number_width applies to the numbers alone.
  auto offsets_or_error = read_numbers(in, string_count, 2, "the entry is truncated in its string offsets");
  if (auto* failure = std::get_if<TerminfoError>(&offsets_or_error)) return *failure;
  const auto table = in.take(table_size);
  if (!table) return error("the entry is truncated in its string table");
  for (const std::int32_t offset : std::get<std::vector<std::int32_t>>(offsets_or_error)) {
    if (offset < 0) {
      // As with the numbers, an absent string holds its place so that later strings keep their
      // index.
      entry.strings.emplace_back();
      continue;
    }
    const auto text = string_at(*table, static_cast<std::size_t>(offset));
    // A single bad offset rejects the whole entry, not just that capability.
    if (!text) return error("a string of the entry lies outside its string table");
    entry.strings.emplace_back(std::string(*text));
  }
  return std::nullopt;
}

// Reads the section of extended capabilities: values in the order booleans,
// numbers, strings, and then the names of all of them in the same order. The
// string offsets are those of the string values followed by those of the names;
// the header's count of strings stored in the table is not needed.
std::optional<TerminfoError> read_extended_section(ByteReader& in, std::size_t number_width,
                                                   TerminfoEntry& entry) {
  auto sizes_or_error = read_sizes(in, 5, "extended");
  if (auto* failure = std::get_if<TerminfoError>(&sizes_or_error)) return *failure;
  const auto& sizes = std::get<std::vector<std::size_t>>(sizes_or_error);
  const std::size_t boolean_count = sizes[0], number_count = sizes[1], string_count = sizes[2],
                    table_size = sizes[4];
  // With 1 boolean, 1 number and 2 strings there are 4 names and 6 offsets: the first 2 locate
  // string values, the last 4 locate names.
  const std::size_t name_count = boolean_count + number_count + string_count;

  const auto booleans = in.take(boolean_count);
  if (!booleans) return error("the extended section is truncated in its booleans");
  in.align_even();
  auto numbers_or_error =
      read_numbers(in, number_count, number_width, "the extended section is truncated in its numbers");
  if (auto* failure = std::get_if<TerminfoError>(&numbers_or_error)) return *failure;
  const auto numbers = std::get<std::vector<std::int32_t>>(std::move(numbers_or_error));
  auto offsets_or_error = read_numbers(in, string_count + name_count, 2,
                                       "the extended section is truncated in its string offsets");
  if (auto* failure = std::get_if<TerminfoError>(&offsets_or_error)) return *failure;
  const auto offsets = std::get<std::vector<std::int32_t>>(std::move(offsets_or_error));
  const auto table = in.take(table_size);
  if (!table) return error("the extended section is truncated in its string table");

  // The values come first in the table; the names follow the last value.
  std::vector<std::optional<std::string_view>> values;
  std::size_t names_start = 0;
  for (std::size_t i = 0; i < string_count; ++i) {
    if (offsets[i] < 0) {
      values.emplace_back();
      continue;
    }
    const auto offset = static_cast<std::size_t>(offsets[i]);
    const auto text = string_at(*table, offset);
    if (!text) return error("an extended string lies outside its string table");
    values.push_back(text);
    // The end of the furthest value is tracked with max because offsets need not be in ascending
    // order. With "ab" at 0 and "c" at 3, this goes from 3 to 5, counting each NUL. If no value is
    // present, the names start at 0.
    names_start = std::max(names_start, offset + text->size() + 1);
  }
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < name_count; ++i) {
    const std::int32_t offset = offsets[string_count + i];
    // Name offsets count from names_start, not from the start of the table. A negative one is an
    // error here, whereas for a value it means absent.
    const auto name =
        offset < 0 ? std::nullopt : string_at(*table, names_start + static_cast<std::size_t>(offset));
    if (!name) return error("an extended capability name lies outside its string table");
    names.push_back(*name);
  }

  // The entry is filled after all values and names have been checked. False booleans and absent
  // numbers and strings are left out, since these lists are searched by name and need no
  // placeholders.
  for (std::size_t i = 0; i < boolean_count; ++i) {
    if ((*booleans)[i] == 1) entry.extended_booleans.emplace_back(names[i]);
  }
  for (std::size_t i = 0; i < number_count; ++i) {
    if (numbers[i] >= 0) entry.extended_numbers.emplace_back(names[boolean_count + i], numbers[i]);
  }
  for (std::size_t i = 0; i < string_count; ++i) {
    if (values[i]) {
      // The names of the strings come after those of the booleans and numbers, hence the sum as
      // the index.
      entry.extended_strings.emplace_back(names[boolean_count + number_count + i], *values[i]);
    }
  }
  return std::nullopt;
}

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    // A failed open leaves a negative descriptor, which must not be closed.
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string errno_text(int error_number) { return io_error_from_errno(error_number).description; }

}  // namespace

bool TerminfoEntry::flag(std::string_view name) const {
  if (const auto index = standard_boolean_index(name)) {
    // An entry may store fewer booleans than there are standard names, so the index is checked
    // first. A missing or false standard flag still falls through to the extended names.
    if (*index < booleans.size() && booleans[*index]) return true;
  }
  return std::find(extended_booleans.begin(), extended_booleans.end(), name) != extended_booleans.end();
}

std::optional<std::int32_t> TerminfoEntry::number(std::string_view name) const {
  if (const auto index = standard_number_index(name)) {
    // A short array or an empty slot does not end the search; an extended number of the same name
    // may still answer.
    if (*index < numbers.size() && numbers[*index]) return numbers[*index];
  }
  for (const auto& [extended_name, value] : extended_numbers) {
    if (extended_name == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string_view> TerminfoEntry::string(std::string_view name) const {
  if (const auto index = standard_string_index(name)) {
    // The result is a view, not a copy, so a caller that needs the text for longer than the entry
    // lives must copy it.
    if (*index < strings.size() && strings[*index]) return std::string_view(*strings[*index]);
  }
  for (const auto& [extended_name, value] : extended_strings) {
    if (extended_name == name) return std::string_view(value);
  }
  return std::nullopt;
}

TerminfoResult parse_terminfo(std::string_view bytes) {
  ByteReader in(bytes);
  const auto magic = in.unsigned_little_endian(2);
  if (!magic) return error("the entry is truncated in its header");
  std::size_t number_width = 0;
  std::size_t size_limit = 0;
  if (*magic == legacy_magic) {
    number_width = 2;
    size_limit = max_legacy_entry_size;
  } else if (*magic == extended_number_magic) {
    number_width = 4;
    size_limit = max_extended_number_entry_size;
  } else {
    return error("not a compiled terminal-capability entry");
  }
  // The limit depends on the format, so this check has to wait until the magic number is known.
  if (bytes.size() > size_limit) return error("the entry is larger than its format allows");

  TerminfoEntry entry;
  if (auto failure = read_standard_sections(in, number_width, entry)) return *failure;
  in.align_even();
  // Whatever is left after the pad byte is taken for an extended section. One spare byte after an
  // odd-sized standard part is consumed as padding; after an even-sized part it is reported as a
  // truncated extended header.
  if (in.remaining() > 0) {
    if (auto failure = read_extended_section(in, number_width, entry)) return *failure;
  }
  return entry;
}

TerminfoResult read_terminfo_file(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
  // terminal device from becoming the controlling terminal. Both matter because the file type is
  // not checked until after the open.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return error("cannot open " + path + ": " + errno_text(errno));
  struct stat info {};
  // Inspecting the descriptor instead of the path ensures that the file checked is the file read.
  if (::fstat(file.get(), &info) != 0) return error("cannot inspect " + path + ": " + errno_text(errno));
  if (!S_ISREG(info.st_mode)) return error(path + " is not a regular file");

  // One byte more than any format allows, so that an oversized file is noticed.
  std::string bytes(max_extended_number_entry_size + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // A read may return less than asked for, so the loop goes on until the end of the file or a
    // full buffer. A read interrupted by a signal is retried.
    const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      return error("cannot read " + path + ": " + errno_text(errno));
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  // Cuts off the unused zero bytes, which would otherwise count towards the size limit and be
  // parsed as an extended section.
  bytes.resize(filled);
  return parse_terminfo(bytes);
}

}  // namespace testrun
