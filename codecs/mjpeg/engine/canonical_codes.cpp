// The canonical code assignment of a Huffman table, as the coder and the
// header parser use it.
#include "codecs/mjpeg/engine/annex_k_tables.h"

namespace kvmj {

void CanonicalCodes(const HuffmanSpec& spec, HuffmanCode (&bySymbol)[256]) {
  for (auto& c : bySymbol) c = {0, 0};
  unsigned code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < spec.bits[length - 1] && k < spec.count; ++i, ++k)
      bySymbol[spec.values[k]] = {static_cast<std::uint8_t>(length), static_cast<std::uint16_t>(code++)};
    code <<= 1;
  }
}

}  // namespace kvmj
