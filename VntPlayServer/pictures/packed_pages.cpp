/*
 * Interleaves a colour field and an alpha field into 12-byte units that run on across line ends
 * and are grouped into pages.
 */
#include "packed_pages.h"

#include <cstring>

namespace vnt::pictures {

void PackField(const std::uint8_t* ycrcb, std::ptrdiff_t yStride, const std::uint8_t* alpha, std::ptrdiff_t aStride,
               int width, int lines, std::uint8_t* out) {
  std::size_t inPage = 0;
  for (int l = 0; l < lines; ++l) {
    const std::uint8_t* y = ycrcb + l * yStride;
    const std::uint8_t* a = alpha + l * aStride;
    for (int x = 0; x < width; x += 4, y += 8, a += 4) {
      const std::uint8_t unit[12] = {y[0], y[1], a[0], y[7], y[2], y[3], y[6], a[1], y[4], y[5], a[2], a[3]};
      std::memcpy(out, unit, 12);
      out += 12;
      // 341 units fill 4092 bytes, so 4 zero bytes complete the 4096; a partial last page gets
      // none.
      if (++inPage == kUnitsPerPage) {
        std::memset(out, 0, 4);
        out += 4;
        inPage = 0;
      }
    }
  }
}

}  // namespace vnt::pictures
