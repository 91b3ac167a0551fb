// Tests of the order in which the run loop's thread hears of the lanes' records: a
// table of records as the lanes posted them, and the order they come out in.
#include <string>
#include <string_view>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/run/entry.h"
#include "testrun/run/lane_record_order.h"

namespace {

using testrun::check_eq;
using testrun::LaneRecord;

// One record: 's' a start with its ticket, 'f' an end, 'e' a lane's end; "s1@0" is
// lane 1's start of the test taken first.
LaneRecord parse(std::string_view text) {
  LaneRecord record;
  record.kind = text[0] == 's'   ? LaneRecord::Kind::Started
                : text[0] == 'f' ? LaneRecord::Kind::Finished
                                 : LaneRecord::Kind::LaneEnded;
  record.lane = static_cast<std::size_t>(text[1] - '0');
  if (record.kind == LaneRecord::Kind::Started) record.ticket = static_cast<std::size_t>(text[3] - '0');
  return record;
}

std::string text_of(const LaneRecord& record) {
  std::string text(1, record.kind == LaneRecord::Kind::Started    ? 's'
                      : record.kind == LaneRecord::Kind::Finished ? 'f'
                                                                  : 'e');
  text += static_cast<char>('0' + record.lane);
  // Appended piece by piece: g++ 12 at -O3 takes `"@" + std::to_string(...)` for an overlapping copy.
  if (record.kind == LaneRecord::Kind::Started) {
    text += '@';
    text += std::to_string(record.ticket);
  }
  return text;
}

// The records in the order heard, one space apart, from `posted` on `lanes` lanes.
std::string heard(const std::vector<std::string_view>& posted, std::size_t lanes) {
  std::vector<LaneRecord> records;
  records.reserve(posted.size());
  for (std::string_view text : posted) records.push_back(parse(text));
  testrun::LaneRecordOrder order(lanes);
  std::string out;
  for (LaneRecord& record : records) {
    order.add(&record, [&](LaneRecord* r) {
      if (!out.empty()) out += ' ';
      out += text_of(*r);
    });
  }
  std::string held;
  order.drop_held([&](LaneRecord* r) {
    held += ' ';
    held += text_of(*r);
  });
  return held.empty() ? out : out + " | held" + held;
}

// Starts come out in the order the tests were taken; each lane's records keep the
// order it posted them in, so a lane's end never comes before its start.
void records_come_out_in_the_order_tests_were_taken() {
  struct Case {
    std::vector<std::string_view> posted;
    std::size_t lanes;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {{"s0@0", "f0", "s1@1", "f1", "e0", "e1"}, 2, "s0@0 f0 s1@1 f1 e0 e1"},
      {{"s1@1", "s0@0", "f1", "f0"}, 2, "s0@0 s1@1 f1 f0"},
      {{"s1@1", "f1", "s1@2", "s0@0", "f0"}, 2, "s0@0 s1@1 f1 s1@2 f0"},
      {{"s2@2", "s1@1", "f2", "e2", "s0@0"}, 3, "s0@0 s1@1 s2@2 f2 e2"},
      {{"s1@1", "f1", "e1"}, 2, " | held s1@1 f1 e1"},
      {{"s0@0", "s2@3", "s1@2", "f0", "s0@1"}, 3, "s0@0 f0 s0@1 s1@2 s2@3"},
  };
  for (const Case& c : cases) check_eq(heard(c.posted, c.lanes), std::string(c.expected));
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("records_come_out_in_the_order_tests_were_taken",
                       records_come_out_in_the_order_tests_were_taken),
};

}  // namespace

int main() { testrun::run_registry(registry); }
