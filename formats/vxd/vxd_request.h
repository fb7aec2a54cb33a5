// The board's request record: what every client sends to the board's kernel
// driver through one device-control code. VntInter, the capture driver and the
// board emulator all build or read records through this one definition.
//
// A record is a short array of words: the group, the code within the group
// (groups 1, 2 and 3 have none), then the argument words. Every word is
// pointer-sized, so an argument may be a value or the address of a word or
// buffer in the caller's memory that the driver writes through. Values travel
// as 32-bit numbers sign-extended to the word; the driver reads their low 32
// bits. The record's length in bytes is sizeof(vxd_word) times its word count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

using vxd_word = ULONG_PTR;

enum vxd_group : DWORD {
  VXD_CORE = 0,     // board memory, local bus, I2C, FPGA start-up, counters, user bits, registration, contexts
  VXD_ID = 1,       // identification text (no code word)
  VXD_VERSION = 2,  // interface version (no code word)
  VXD_STATUS = 3,   // board status (no code word)
  VXD_INPUT = 4,    // video input settings, scaling, windows, input types
  VXD_OUTPUT = 5,   // video output settings and scaling
  VXD_MIXER = 6,    // mixer, keyer, sources and banks
  VXD_DATA = 7,     // video, alpha and key-table transfers
  VXD_GRAB = 8,     // capture requests (capture driver only)
  VXD_FIFO = 10,    // playback FIFO and title buffer
  VXD_GPI = 13,     // general-purpose input and output lines
};

// Device type 0x80FF, function 0x803, buffered, any access.
inline constexpr DWORD IOCTL_VXD_REQUEST = 0x80FF200Cu;

// The only interface version clients accept.
inline constexpr LONG VDC_INTERFACE_VERSION = 1073;

// User bit set by the board console program once the board is initialised.
inline constexpr DWORD VDC_USER_BIT_READY = 0x80000000u;

// Longest record the library builds: group, code and six arguments. The driver
// accepts longer buffers and uses the words that the group and code define.
inline constexpr std::size_t VXD_REQUEST_MAX_WORDS = 8;
// Longest buffer the driver reads at all.
inline constexpr std::size_t VXD_REQUEST_LIMIT_WORDS = 64;

// Sizes of the buffers that travel with a record.
inline constexpr std::size_t VXD_ID_BUFFER_SIZE = 512;         // identity text
inline constexpr std::size_t VXD_INPUT_TYPE_BUFFER_SIZE = 513;  // input type list / type string
// Diagnostics and counters carry no size word: callers pass buffers of at least
// these sizes and the driver never writes more.
inline constexpr std::size_t VDC_DIAGS_BUFFER_SIZE = 3600;  // bytes of text, terminated
inline constexpr std::size_t VDC_COUNTER_WORDS = 8;         // 32-bit words

// Largest buffer size word the driver honours for a text request.
inline constexpr std::size_t VXD_TEXT_LIMIT = 65536;

// Number of input settings and GPI lines.
inline constexpr int VDC_INPUT_SETTINGS = 14;
inline constexpr int VDC_GPI_LINES = 16;

// Answers of the blocking GPI waits besides a line number.
inline constexpr LONG VDC_GPI_WAIT_TIMEOUT = -1;
inline constexpr LONG VDC_GPI_WAIT_CANCELLED = -2;

// FIFO states answered by vdc_GetState.
inline constexpr LONG VDC_FIFO_STOPPED = 0;
inline constexpr LONG VDC_FIFO_RUNNING = 1;
inline constexpr LONG VDC_FIFO_PAUSED = 2;

constexpr bool vxd_group_has_code(vxd_word group) { return group < VXD_ID || group > VXD_STATUS; }
inline vxd_word vxd_value(LONG v) { return static_cast<vxd_word>(static_cast<LONG_PTR>(v)); }
inline vxd_word vxd_address(const volatile void* p) { return reinterpret_cast<vxd_word>(p); }
// Whether a word can be an address in the caller's memory: not null nor in
// the lowest pages, where a value mistaken for an address would point, and
// not in the top half of the address space, where a negative value
// sign-extended to the word would point (the kernel's half, never a caller's).
constexpr bool vxd_caller_address(vxd_word w) {
  return w >= 0x10000 && (sizeof(vxd_word) < 8 || w < (vxd_word{1} << (sizeof(vxd_word) * 8 - 1)));
}
inline LONG vxd_word_value(vxd_word w) { return static_cast<LONG>(static_cast<DWORD>(w & 0xFFFFFFFFu)); }
