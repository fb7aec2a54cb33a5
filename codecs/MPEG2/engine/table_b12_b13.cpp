/*
 * Prefix codes that the stream writer looks up by the bit length of a DC difference, and sends
 * just ahead of the difference's own bits.
 */
#include "codecs/MPEG2/engine/table_b12_b13.h"

namespace kvif {

// Index = dct_dc_size.
const SizeCode kDcSizeLuma[12] = {
    {0b100, 3},       {0b00, 2},         {0b01, 2},          {0b101, 3},
    {0b110, 3},       {0b1110, 4},       {0b11110, 5},       {0b111110, 6},
    {0b1111110, 7},   {0b11111110, 8},   {0b111111110, 9},   {0b111111111, 9},
};

// A chroma difference of -5 has size 3, so 110 is sent, then -5 + 7 = 2 as 010. Size 11 is the
// largest, as DC values stay within 0 to 2047.
const SizeCode kDcSizeChroma[12] = {
    {0b00, 2},          {0b01, 2},           {0b10, 2},            {0b110, 3},
    {0b1110, 4},        {0b11110, 5},        {0b111110, 6},        {0b1111110, 7},
    {0b11111110, 8},    {0b111111110, 9},    {0b1111111110, 10},   {0b1111111111, 10},
};

}  // namespace kvif
