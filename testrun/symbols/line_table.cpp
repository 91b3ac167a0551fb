#include "testrun/symbols/line_table.h"

#include <algorithm>

#include "testrun/symbols/byte_reader.h"

namespace testrun::symbols {
namespace {

// Forms a version 5 header's entries are written in.
constexpr std::uint64_t form_block = 0x09, form_data1 = 0x0b, form_data2 = 0x05, form_data4 = 0x06,
                        form_data8 = 0x07, form_data16 = 0x1e, form_string = 0x08, form_strp = 0x0e,
                        form_line_strp = 0x1f, form_udata = 0x0f, form_strx = 0x1a, form_strx1 = 0x25,
                        form_strx2 = 0x26, form_strx3 = 0x27, form_strx4 = 0x28, form_sdata = 0x0d;
constexpr std::uint64_t content_path = 1, content_directory_index = 2;

// One value of a version 5 entry: a text when the form holds one, a number when it
// holds that; false when the form is unknown (the rest of the unit is unreadable).
struct FormValue {
  std::string_view text;
  std::uint64_t number = 0;
};

bool read_form(ByteReader& reader, std::uint64_t form, unsigned offset_size, const LineSections& sections,
               FormValue& value) {
  switch (form) {
    case form_string:
      value.text = reader.c_string();
      return true;
    case form_strp:
      value.text = string_at(sections.debug_str, reader.unsigned_of(offset_size));
      return true;
    case form_line_strp:
      value.text = string_at(sections.debug_line_str, reader.unsigned_of(offset_size));
      return true;
    case form_udata:
      value.number = reader.uleb();
      return true;
    case form_sdata:
      value.number = static_cast<std::uint64_t>(reader.sleb());
      return true;
    case form_data1:
      value.number = reader.u8();
      return true;
    case form_data2:
      value.number = reader.u16();
      return true;
    case form_data4:
      value.number = reader.u32();
      return true;
    case form_data8:
      value.number = reader.u64();
      return true;
    case form_data16:
      reader.skip(16);
      return true;
    case form_block:
      reader.skip(reader.uleb());
      return true;
    // An index into the string offsets, which belong to a compilation unit: the
    // text stays unknown.
    case form_strx:
      reader.uleb();
      return true;
    case form_strx1:
      reader.skip(1);
      return true;
    case form_strx2:
      reader.skip(2);
      return true;
    case form_strx3:
      reader.skip(3);
      return true;
    case form_strx4:
      reader.skip(4);
      return true;
    default:
      return false;
  }
}

std::string joined_path(std::string_view directory, std::string_view name) {
  if (name.starts_with('/') || directory.empty()) return std::string(name);
  std::string path(directory);
  if (!path.ends_with('/')) path += '/';
  path += name;
  return path;
}

struct FileEntry {
  std::string_view name;
  std::uint64_t directory = 0;
};

// A version 5 list of entries (directories or files): its format, then the entries.
bool read_entries(ByteReader& reader, unsigned offset_size, const LineSections& sections,
                  std::vector<FileEntry>& entries) {
  const std::uint8_t format_count = reader.u8();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> format;
  for (unsigned i = 0; i < format_count && !reader.failed(); ++i) {
    const std::uint64_t content = reader.uleb();
    const std::uint64_t form = reader.uleb();
    format.emplace_back(content, form);
  }
  const std::uint64_t count = reader.uleb();
  // Entries without a format take no bytes: a count of them would never end.
  if (format.empty() && count > 0) return false;
  for (std::uint64_t i = 0; i < count && !reader.failed(); ++i) {
    FileEntry entry;
    for (const auto& [content, form] : format) {
      FormValue value;
      if (!read_form(reader, form, offset_size, sections, value)) return false;
      if (content == content_path) entry.name = value.text;
      if (content == content_directory_index) entry.directory = value.number;
    }
    entries.push_back(entry);
  }
  return !reader.failed();
}

}  // namespace

// The line program of one unit, run into a table's rows.
class LineProgram {
 public:
  LineProgram(LineTable& table, const LineSections& sections) : table_(table), sections_(sections) {}

  // Reads the unit at the reader's position; false when the section cannot be read further.
  bool read_unit(ByteReader& section) {
    std::uint64_t length = section.u32();
    unsigned offset_size = 4;
    if (length == 0xffffffff) {
      length = section.u64();
      offset_size = 8;
    }
    ByteReader unit = section.sub(length);
    if (section.failed()) return false;
    read_header_and_program(unit, offset_size);
    return true;
  }

 private:
  void read_header_and_program(ByteReader& unit, unsigned offset_size) {
    const std::uint16_t version = unit.u16();
    if (version < 2 || version > 5) return;
    unsigned address_size = 8;
    if (version >= 5) {
      address_size = unit.u8();
      unit.u8();  // segment selector size
    }
    const std::uint64_t header_length = unit.unsigned_of(offset_size);
    ByteReader header = unit.sub(header_length);
    const std::uint8_t minimum_instruction_length = header.u8();
    if (version >= 4) header.u8();  // operations per instruction: one on the machines this reads
    const bool default_is_statement = header.u8() != 0;
    static_cast<void>(default_is_statement);
    const auto line_base = static_cast<std::int8_t>(header.u8());
    const std::uint8_t line_range = header.u8();
    const std::uint8_t opcode_base = header.u8();
    if (header.failed() || unit.failed() || line_range == 0 || opcode_base == 0) return;
    std::vector<std::uint8_t> operand_counts(opcode_base, 0);
    for (unsigned i = 1; i < opcode_base; ++i) operand_counts[i] = header.u8();

    std::vector<std::string_view> directories;
    std::vector<FileEntry> files;
    if (version >= 5) {
      std::vector<FileEntry> directory_entries;
      if (!read_entries(header, offset_size, sections_, directory_entries)) return;
      for (const FileEntry& entry : directory_entries) directories.push_back(entry.name);
      if (!read_entries(header, offset_size, sections_, files)) return;
    } else {
      directories.emplace_back();  // 0: the compilation's directory, which this table does not hold
      while (true) {
        const std::string_view directory = header.c_string();
        if (header.failed() || directory.empty()) break;
        directories.push_back(directory);
      }
      files.emplace_back();  // files count from 1
      while (true) {
        const std::string_view name = header.c_string();
        if (header.failed() || name.empty()) break;
        FileEntry entry{name, header.uleb()};
        header.uleb();  // modification time
        header.uleb();  // size
        files.push_back(entry);
      }
    }
    if (header.failed()) return;

    first_file_ = static_cast<std::uint32_t>(table_.files_.size());
    file_count_ = static_cast<std::uint32_t>(files.size());
    for (const FileEntry& file : files) {
      std::string_view directory =
          file.directory < directories.size() ? directories[file.directory] : std::string_view{};
      // Directory 0 is the compilation's. Made relative (by a prefix map), it names
      // no folder that a name relative to the source root lies in: such a name is
      // shown as the compiler recorded it, as version 4 tables always show it.
      if (file.directory == 0 && !directory.starts_with('/')) directory = {};
      table_.files_.push_back(joined_path(directory, file.name));
    }
    run(unit, minimum_instruction_length, line_base, line_range, opcode_base, operand_counts, address_size);
  }

  void run(ByteReader& program, std::uint8_t minimum_instruction_length, std::int8_t line_base,
           std::uint8_t line_range, std::uint8_t opcode_base, const std::vector<std::uint8_t>& operand_counts,
           unsigned address_size) {
    reset();
    while (!program.at_end()) {
      const std::uint8_t opcode = program.u8();
      if (opcode >= opcode_base) {
        const unsigned adjusted = opcode - opcode_base;
        address_ += std::uint64_t{minimum_instruction_length} * (adjusted / line_range);
        line_ += static_cast<std::uint64_t>(line_base + static_cast<int>(adjusted % line_range));
        emit();
        continue;
      }
      switch (opcode) {
        case 0: {  // extended
          const std::uint64_t length = program.uleb();
          ByteReader extended = program.sub(length);
          const std::uint8_t sub_opcode = extended.u8();
          if (sub_opcode == 1) {  // end of sequence
            end_sequence();
          } else if (sub_opcode == 2) {  // set address
            const std::size_t size = extended.remaining();
            address_ =
                (size == 4 || size == 8) ? extended.unsigned_of(size) : extended.unsigned_of(address_size);
          }
          break;
        }
        case 1:  // copy
          emit();
          break;
        case 2:  // advance pc
          address_ += std::uint64_t{minimum_instruction_length} * program.uleb();
          break;
        case 3:  // advance line
          line_ += static_cast<std::uint64_t>(program.sleb());
          break;
        case 4:  // set file
          file_ = program.uleb();
          break;
        case 8:  // const add pc
          address_ += std::uint64_t{minimum_instruction_length} * ((255u - opcode_base) / line_range);
          break;
        case 9:  // fixed advance pc
          address_ += program.u16();
          break;
        default:  // an operation that changes no row's address, line or file
          for (unsigned i = 0; i < operand_counts[opcode]; ++i) program.uleb();
          break;
      }
    }
    // A program cut short ends its sequence where it was cut.
    if (sequence_start_ < table_.rows_.size()) end_sequence();
  }

  void reset() {
    address_ = 0;
    line_ = 1;
    file_ = 1;
    sequence_start_ = table_.rows_.size();
  }

  void emit() {
    const bool known_file = file_ < file_count_;
    // Lines wrap around as unsigned numbers: a line taken below 1 is unknown.
    const bool known_line = line_ > 0 && line_ < UINT32_MAX;
    table_.rows_.push_back(LineTable::Row{
        address_, known_line ? static_cast<std::uint32_t>(line_) : 0,
        known_file ? first_file_ + static_cast<std::uint32_t>(file_) : LineTable::end_of_sequence - 1});
  }

  void end_sequence() {
    // A sequence at address zero is code the linker dropped: its rows would shadow
    // the program's own.
    const bool dropped = sequence_start_ < table_.rows_.size() && table_.rows_[sequence_start_].address == 0;
    if (dropped || sequence_start_ == table_.rows_.size()) {
      table_.rows_.resize(sequence_start_);
    } else {
      table_.rows_.push_back(LineTable::Row{address_, 0, LineTable::end_of_sequence});
    }
    reset();
  }

  LineTable& table_;
  const LineSections& sections_;
  std::uint32_t first_file_ = 0;
  std::uint32_t file_count_ = 0;
  std::uint64_t address_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t file_ = 1;
  std::size_t sequence_start_ = 0;
};

LineTable LineTable::read(const LineSections& sections) {
  LineTable table;
  ByteReader section(sections.debug_line);
  LineProgram program(table, sections);
  while (!section.at_end() && program.read_unit(section)) {
  }
  // By address, a sequence's end before a row of the next sequence at the same
  // address; rows of one address keep their order (the last one counts).
  std::stable_sort(table.rows_.begin(), table.rows_.end(), [](const Row& a, const Row& b) {
    if (a.address != b.address) return a.address < b.address;
    return a.file == end_of_sequence && b.file != end_of_sequence;
  });
  return table;
}

LineTable LineTable::read(const ElfImage& image) {
  auto bytes = [&image](std::string_view name) {
    const ElfSection* section = image.find(name);
    return section != nullptr ? section->bytes : std::span<const unsigned char>{};
  };
  return read(LineSections{bytes(".debug_line"), bytes(".debug_line_str"), bytes(".debug_str")});
}

std::optional<SourceLine> LineTable::line_at(std::uint64_t address) const {
  auto after = std::upper_bound(rows_.begin(), rows_.end(), address,
                                [](std::uint64_t value, const Row& row) { return value < row.address; });
  if (after == rows_.begin()) return std::nullopt;
  const Row& row = *(after - 1);
  if (row.file >= files_.size() || row.line == 0) return std::nullopt;
  return SourceLine{files_[row.file], row.line};
}

}  // namespace testrun::symbols
