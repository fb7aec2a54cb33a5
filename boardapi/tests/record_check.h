// Compares a record the board logged with a row of the procedure table.
#pragma once

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "boardapi/tests/procedure_table.h"
#include "emu/board/board.h"

namespace vntinter::testing {

// Empty when the record is the row's; otherwise what differs.
inline std::string CheckRecord(const Row& row, const vantor::emu::BoardRecord& rec, const CallArgs& args,
                               unsigned mainDevice, unsigned secondDevice, std::intptr_t result) {
  // Each difference is appended as a short phrase, so one run can report several, and a record
  // that matches leaves the stream empty.
  std::ostringstream err;
  const std::size_t words = static_cast<std::size_t>(row.bytes) / 4;
  if (rec.length != words * sizeof(vxd_word)) err << "length " << rec.length << " ";
  // The checks below index rec.words, so a wrong count ends the comparison here.
  if (rec.words.size() != words) {
    err << "word count " << rec.words.size();
    return err.str();
  }
  if (rec.words[0] != row.group) err << "group " << rec.words[0] << " ";
  std::size_t at = 1;
  // A row with a negative code has no code word, so its tokens start at word 1. Otherwise word 1
  // is the code and they start at word 2.
  if (row.code >= 0) {
    if (rec.words[1] != static_cast<vxd_word>(row.code)) err << "code " << rec.words[1] << " ";
    at = 2;
  }
  std::istringstream tokens(row.record);
  std::string t;
  std::set<vxd_word> standardWords;
  auto isCallerBuffer = [&](vxd_word w) {
    for (int i = 0; i < args.count; ++i)
      if (args.passed[static_cast<std::size_t>(i)] == w) return true;
    return false;
  };
  while (tokens >> t) {
    const vxd_word w = rec.words[at];
    // Tokens count arguments from 1: "a3" parses to 3 and is compared with args.passed[2]. Text
    // without a number parses to 0 and is reported, because the range test comes before the index.
    if (t[0] == 'a') {
      const auto n = static_cast<std::size_t>(std::atoi(t.c_str() + 1));
      if (n < 1 || n > 6 || w != args.passed[n - 1]) err << "word " << at << " is not " << t << " ";
    } else if (t == "0") {
      if (w != 0) err << "word " << at << " not 0 ";
    } else if (t == "own" || t == "std" || t == "&a1" || t == "buf") {
      // insert reports false for a value already in the set, so two std tokens of one record must
      // hold different addresses.
      if (t == "std" && !standardWords.insert(w).second) err << "word " << at << " repeats a standard word ";
      if (w == 0 || (t != "buf" && isCallerBuffer(w))) err << "word " << at << " is no " << t << " address ";
      if (t == "buf" && row.conv == Conv::Buffer && static_cast<std::intptr_t>(w) != result)
        err << "result is not the buffer ";
    } else {
      if (w != static_cast<vxd_word>(std::atoll(t.c_str()))) err << "word " << at << " is not " << t << " ";
    }
    ++at;
  }
  if (at != words) err << "table row has " << at << " words ";
  const unsigned device = row.handle == Handle::Main ? mainDevice : secondDevice;
  if (rec.device != device) err << "sent on device " << rec.device << " ";
  return err.str();
}

}  // namespace vntinter::testing
