// The board's frame-grabbing requests (group VXD_GRAB of the request record):
// their codes and the shot description the kernel driver fills. The capture
// driver sends them and the board emulator answers them; both read this one
// definition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/vxd/vxd_request.h"

namespace vantor::grab {

// Codes of group 8.
enum GrabCode : DWORD {
  GRAB_ENTER_SETTINGS = 0,
  GRAB_LEAVE_SETTINGS = 1,
  GRAB_SET_WINDOW = 2,       // x, y, width, height of the capture window
  GRAB_ZOOM = 3,             // width, height, line bytes, both fields, format, 0, &shot size, &shots number
  GRAB_START_IN_MEM = 6,
  GRAB_STOP_IN_MEM = 7,
  GRAB_SHOTS_RATE = 9,       // a, b
  GRAB_START = 10,
  GRAB_STOP = 11,
  GRAB_READ_DATA = 12,       // offset, count, destination
  GRAB_READ_DATA_EXT = 13,   // offset, line bytes, step, lines, destination
  GRAB_FREE_FRAME = 14,
  GRAB_SET_CURR_FRAME = 16,  // &Shot_Info
  GRAB_SHOTS_IN_BUFFER = 18, // &count
  GRAB_GET_SHOT_NUMBER = 21, // &number
  GRAB_INIT_STATUS = 23,     // &status
  GRAB_LIB_EXIT = 24,
  GRAB_BUFFER_PARAMS = 28,   // &a, &b
  GRAB_SET_JPEG_PARAMS = 32, // data rate, low quality, quality
  GRAB_GET_JPEG_PARAMS = 33, // &data rate, &low quality, &quality
};

// The capture driver's fixed request buffer: 25 words, the record at its start.
inline constexpr std::size_t kGrabRequestWords = 25;

// Capture format codes (the format word of the zoom).
enum GrabFormat : LONG {
  GRAB_RGB32 = 0,
  GRAB_RGB24 = 1,
  GRAB_RGB16_DITHER = 2,
  GRAB_RGB16 = 3,
  GRAB_GREY8 = 6,
  GRAB_UYVY = 7,
  GRAB_VNTD = 8,
};

// The shot description. The data address is pointer-sized, so the record has
// its natural 64-bit layout: 32 bytes, the address at offset 16.
struct Shot_Info {
  DWORD reserved0;
  LONG shotNumber;  // -1: no shot ready
  WORD timeouts;    // shots the board dropped before this one
  WORD reserved1;
  DWORD reserved2;
  ULONG_PTR address;  // the shot's data in the capture buffer
  DWORD reserved3;
  DWORD size;  // bytes of the shot's data
};
static_assert(sizeof(Shot_Info) == 32 && offsetof(Shot_Info, timeouts) == 8 && offsetof(Shot_Info, address) == 16 &&
                  offsetof(Shot_Info, size) == 28,
              "Shot_Info has its 64-bit layout");

}  // namespace vantor::grab
