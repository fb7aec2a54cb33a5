#include "colour_field.h"

#include <algorithm>
#include <cstdlib>

#include "annex_k_tables.h"
#include "dct.h"
#include "huffman.h"
#include "quantiser.h"
#include "word_bits.h"

namespace vnt::boardjpeg {

namespace {

int SizeOf(int v) {
  unsigned m = static_cast<unsigned>(std::abs(v));
  int n = 0;
  while (m) {
    ++n;
    m >>= 1;
  }
  return n;
}

void PutValue(WordBitWriter& w, int v, int size) {
  if (size) w.Put(static_cast<std::uint32_t>(v < 0 ? v - 1 : v), size);
}

void EncodeBlock(WordBitWriter& w, int block[64], const std::uint16_t quant[64], int& predictor,
                 const HuffmanEncoder& dc, const HuffmanEncoder& ac) {
  ForwardDct(block);
  int zz[64];
  for (int k = 0; k < 64; ++k) {
    const int n = kZigzag[k];
    zz[k] = block[n] / quant[n];
  }
  // Baseline ranges: DC differences up to 11 bits, AC values up to 10 bits.
  const int diff = std::clamp(zz[0] - predictor, -2047, 2047);
  predictor += diff;
  const int dcSize = SizeOf(diff);
  w.Put(dc.code[dcSize], dc.length[dcSize]);
  PutValue(w, diff, dcSize);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = std::clamp(zz[k], -1023, 1023);
    if (v == 0) {
      ++run;
      continue;
    }
    while (run >= 16) {
      w.Put(ac.code[0xF0], ac.length[0xF0]);
      run -= 16;
    }
    const int size = SizeOf(v);
    const int symbol = (run << 4) | size;
    w.Put(ac.code[symbol], ac.length[symbol]);
    PutValue(w, v, size);
    run = 0;
  }
  if (run > 0) w.Put(ac.code[0x00], ac.length[0x00]);
}

int DecodeSymbol(WordBitReader& r, const HuffmanDecoder& d) {
  const std::uint32_t look = r.Peek(8);
  if (d.lookLength[look]) {
    r.Skip(d.lookLength[look]);
    return d.lookSymbol[look];
  }
  for (int len = 9; len <= 16; ++len) {
    const std::int32_t code = static_cast<std::int32_t>(r.Peek(len));
    if (code <= d.maxCode[len]) {
      const int index = code + d.valueOffset[len];
      if (index < 0 || index >= d.count) return -1;
      r.Skip(len);
      return d.values[index];
    }
  }
  return -1;
}

int Extend(std::uint32_t bits, int size) {
  if (size == 0) return 0;
  const int v = static_cast<int>(bits);
  return v < (1 << (size - 1)) ? v - (1 << size) + 1 : v;
}

// Fills `block` (natural order, dequantised). A damaged code ends the block.
void DecodeBlock(WordBitReader& r, int block[64], const std::uint16_t quant[64], int& predictor,
                 const HuffmanDecoder& dc, const HuffmanDecoder& ac) {
  std::fill(block, block + 64, 0);
  const int dcSize = DecodeSymbol(r, dc);
  if (dcSize < 0 || dcSize > 11) return;
  // Damaged data may walk the predictor anywhere: keep it, and the
  // coefficients, in the range the transform is built for.
  predictor = std::clamp(predictor + Extend(r.Take(dcSize), dcSize), -65536, 65536);
  block[0] = static_cast<int>(std::clamp<long long>(static_cast<long long>(predictor) * quant[0], -4096, 4095));
  for (int k = 1; k < 64;) {
    const int symbol = DecodeSymbol(r, ac);
    if (symbol < 0) return;
    const int run = symbol >> 4, size = symbol & 15;
    if (size == 0) {
      if (run == 15) {
        k += 16;
        continue;
      }
      if (symbol == 0) return;  // EOB
      return;                   // no such code
    }
    k += run;
    if (k > 63) return;
    const int n = kZigzag[k];
    block[n] = std::clamp(Extend(r.Take(size), size) * quant[n], -4096, 4095);
    ++k;
  }
}

inline std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

std::size_t EncodeColourField(const FieldView& field, int quality, std::uint8_t* out, std::size_t room) {
  if (room < kColourHeaderSize) return 0;
  std::uint16_t quant[2][64];
  QuantiserTables(quality, quant[0], quant[1]);
  std::uint8_t* p = out;
  for (int t = 0; t < 2; ++t) {
    p[0] = static_cast<std::uint8_t>(t);
    p[1] = 0;
    p += 2;
    for (int k = 0; k < 64; ++k, p += 2) {
      const std::uint16_t v = quant[t][kZigzag[k]];
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  const BoardTables& tables = Tables();
  WordBitWriter w(out + kColourHeaderSize, room - kColourHeaderSize);
  int pred[3] = {0, 0, 0};
  const int mcusX = field.width / 16, mcusY = field.lines / 8;
  int blocks[4][64];
  for (int my = 0; my < mcusY; ++my) {
    for (int mx = 0; mx < mcusX; ++mx) {
      for (int l = 0; l < 8; ++l) {
        const std::uint8_t* b = field.data + (my * 8 + l) * field.stride + mx * 32;
        for (int pair = 0; pair < 8; ++pair, b += 4) {
          int* y = blocks[pair >> 2] + l * 8 + (pair & 3) * 2;
          y[0] = b[1] - 128;
          y[1] = b[3] - 128;
          blocks[2][l * 8 + pair] = b[0] - 128;
          blocks[3][l * 8 + pair] = b[2] - 128;
        }
      }
      EncodeBlock(w, blocks[0], quant[0], pred[0], tables.dcEnc[0], tables.acEnc[0]);
      EncodeBlock(w, blocks[1], quant[0], pred[0], tables.dcEnc[0], tables.acEnc[0]);
      EncodeBlock(w, blocks[2], quant[1], pred[1], tables.dcEnc[1], tables.acEnc[1]);
      EncodeBlock(w, blocks[3], quant[1], pred[2], tables.dcEnc[1], tables.acEnc[1]);
      if (w.Overflowed()) return 0;
    }
  }
  w.Finish();
  if (w.Overflowed()) return 0;
  return kColourHeaderSize + w.Size();
}

bool DecodeColourField(const std::uint8_t* record, std::size_t size, const FieldView& field) {
  if (size < kColourHeaderSize) return false;
  std::uint16_t quant[2][64];
  const std::uint8_t* p = record;
  for (int t = 0; t < 2; ++t) {
    p += 2;  // the table number is not checked
    for (int k = 0; k < 64; ++k, p += 2) quant[t][kZigzag[k]] = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
  const BoardTables& tables = Tables();
  WordBitReader r(record + kColourHeaderSize, size - kColourHeaderSize);
  int pred[3] = {0, 0, 0};
  const int mcusX = field.width / 16, mcusY = field.lines / 8;
  int blocks[4][64];
  for (int my = 0; my < mcusY; ++my) {
    for (int mx = 0; mx < mcusX; ++mx) {
      DecodeBlock(r, blocks[0], quant[0], pred[0], tables.dcDec[0], tables.acDec[0]);
      DecodeBlock(r, blocks[1], quant[0], pred[0], tables.dcDec[0], tables.acDec[0]);
      DecodeBlock(r, blocks[2], quant[1], pred[1], tables.dcDec[1], tables.acDec[1]);
      DecodeBlock(r, blocks[3], quant[1], pred[2], tables.dcDec[1], tables.acDec[1]);
      for (int i = 0; i < 4; ++i) InverseDct(blocks[i]);
      for (int l = 0; l < 8; ++l) {
        std::uint8_t* b = field.data + (my * 8 + l) * field.stride + mx * 32;
        for (int pair = 0; pair < 8; ++pair, b += 4) {
          const int* y = blocks[pair >> 2] + l * 8 + (pair & 3) * 2;
          b[0] = Clamp255(blocks[2][l * 8 + pair] + 128);
          b[1] = Clamp255(y[0] + 128);
          b[2] = Clamp255(blocks[3][l * 8 + pair] + 128);
          b[3] = Clamp255(y[1] + 128);
        }
      }
    }
  }
  return true;
}

}  // namespace vnt::boardjpeg
