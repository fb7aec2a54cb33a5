// A variable-length code as the tables list it: the code's bits right-aligned
// in `bits`, `length` of them, and the (run, level) it stands for.
#pragma once

#include <cstdint>

namespace kvif {

struct RunLevelCode {
  std::uint8_t run;
  std::uint8_t level;
  std::uint8_t length;  // without the sign bit
  std::uint16_t bits;
};

struct SizeCode {
  std::uint16_t bits;
  std::uint8_t length;
};

}  // namespace kvif
