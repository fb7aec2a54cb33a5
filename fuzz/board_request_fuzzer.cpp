// Request records to the board's device ("\\.\vantor"), sent as its clients
// send them: DeviceIoControl with a record of words. VntInter's requests and
// the capture driver's (group 8) come this way. The input is a run of
// records; each names its group (or a frame step of the board's clocks),
// code, words, and which words are addresses: an address points into a buffer
// of the caller's that is large enough for any transfer, as a client's is.
// A word not marked as an address is sent as the value it is; should the
// board take it for an address, every positive value is memory of the
// caller's here (the low 2 GiB are mapped, up to the sanitizer's own memory:
// values of the top 16 MiB are sent 16 MiB lower, still as large for every
// size check), and a negative one must be refused. Waits are asked with no time: the board answers at once (time is
// not input).
// Every input starts from a board at power-on. Seeds are records the
// system's own request builders made (the group and code tables below).
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emu/board/board.h"
#include "emu/board/capture.h"
#include "formats/vxd/vxd_request.h"
#include "fuzz/fuzz_support.h"
#include "platform/win/device.h"
#include "platform/win/file.h"

namespace {

using vantor::emu::Board;
using vantor::emu::BoardCapture;

constexpr vxd_word kGroups[] = {VXD_CORE,   VXD_ID,   VXD_VERSION, VXD_STATUS, VXD_INPUT, VXD_OUTPUT,
                                VXD_MIXER,  VXD_DATA, VXD_GRAB,    VXD_FIFO,   VXD_GPI,   VXD_GRAB};
constexpr std::size_t kKinds = sizeof kGroups / sizeof kGroups[0];
constexpr std::uint8_t kRawGroup = kKinds;   // the group is the first word
constexpr std::uint8_t kStep = kKinds + 1;   // the board's frame clock and the grabber's shots step
constexpr std::uint8_t kReopen = kKinds + 2;  // the device is closed and opened again
constexpr std::size_t kOffsetMask = 0x7FFFF;  // an address lies in the first 512 KiB of the buffer
// Big enough for the largest transfer (a bank of video and alpha) from any offset.
constexpr std::size_t kBufferBytes = kOffsetMask + 1 + 4 * 1024 * 1024;

// The caller's memory any positive 32-bit value points into (the sanitizer's
// shadow begins at 0x7FFF8000), with room past it for the longest transfer.
constexpr std::uintptr_t kLowStart = 0x10000, kLowEnd = 0x7FFF0000;
constexpr std::int32_t kValueTop = 0x7EFF0000;

void MapLowMemory() {
  void* p = mmap(reinterpret_cast<void*>(kLowStart), kLowEnd - kLowStart, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (p != reinterpret_cast<void*>(kLowStart)) {
    std::fprintf(stderr, "fuzz_board_request: the low 2 GiB cannot be mapped\n");
    std::abort();
  }
}

std::uint8_t* Buffer() {
  static std::vector<std::uint8_t> buffer(kBufferBytes);
  return buffer.data();
}

// The fuzzer's record: kind, code, word count (bit 7: the last word cut
// short), address mask, then 4 bytes a word.
std::string Record(std::uint8_t kind, std::uint8_t code, std::vector<std::int32_t> words, std::uint8_t addresses) {
  std::string r{static_cast<char>(kind), static_cast<char>(code), static_cast<char>(words.size()),
                static_cast<char>(addresses)};
  for (std::int32_t w : words) r.append(reinterpret_cast<const char*>(&w), 4);
  return r;
}

std::uint8_t KindOf(vxd_word group) {
  for (std::size_t i = 0; i < kKinds; ++i)
    if (kGroups[i] == group) return static_cast<std::uint8_t>(i);
  return 0;
}

void WriteSeeds(const std::string& folder) {
  // A client's session: identity, version and status; input, output and
  // mixer values; a bank transfer; the FIFO; a GPI wait; the grabber.
  std::string s;
  s += Record(KindOf(VXD_ID), 0, {0, 512}, 0x1);
  s += Record(KindOf(VXD_VERSION), 0, {0}, 0x1);
  s += Record(KindOf(VXD_STATUS), 0, {0}, 0x1);
  s += Record(KindOf(VXD_CORE), 0, {3, 16}, 0x2);
  s += Record(KindOf(VXD_CORE), 1, {3, 99}, 0);
  s += Record(KindOf(VXD_CORE), 8, {0, 64}, 0x3);
  s += Record(KindOf(VXD_INPUT), 1, {2, 5}, 0);
  s += Record(KindOf(VXD_INPUT), 0, {0, 16, 32, 48}, 0xF);
  s += Record(KindOf(VXD_OUTPUT), 1, {0, 1}, 0);
  s += Record(KindOf(VXD_MIXER), 1, {9, 2}, 0);
  s += Record(KindOf(VXD_DATA), 0, {1, 0, 0, 1440}, 0x2);
  s += Record(KindOf(VXD_DATA), 3, {1, 0, 720}, 0x2);
  s += Record(KindOf(VXD_FIFO), 0, {65536, 0}, 0x2);
  s += Record(KindOf(VXD_FIFO), 4, {1024, 0, 0, 0}, 0x4);
  s += Record(kStep, 2, {}, 0);
  s += Record(KindOf(VXD_GPI), 2, {1, 0, 0}, 0x4);
  vantor::fuzz::WriteSeed(folder, "session", s);
  std::string g;
  for (std::uint8_t code = 0; code < 34; ++code) g += Record(KindOf(VXD_GRAB), code, {1, 96, 72, 0, 64, 128}, 0x30);
  g += Record(kStep, 3, {}, 0);
  g += Record(KindOf(VXD_GRAB), 16, {0, 0}, 0x3);
  g += Record(KindOf(VXD_GRAB), 12, {0, 0, 256}, 0x3);
  vantor::fuzz::WriteSeed(folder, "grabber", g);
}

HANDLE Open() { return CreateFileA("\\\\.\\vantor", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VANTOR_BOARD_CLOCK", "manual", 1);
  vantor::fuzz::StartTarget(WriteSeeds);
  MapLowMemory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Board::Instance().Reset();
  BoardCapture::Instance().Reset();
  HANDLE device = Open();
  if (device == INVALID_HANDLE_VALUE) std::abort();
  std::uint8_t* buffer = Buffer();
  std::size_t at = 0;
  while (at + 4 <= size) {
    const std::uint8_t kind = data[at] % (kKinds + 3), code = data[at + 1], count = data[at + 2] & 0x3F;
    const bool cut = data[at + 2] & 0x80;
    const std::uint8_t addresses = data[at + 3];
    at += 4;
    std::vector<std::int32_t> values;
    for (std::uint8_t i = 0; i < count && at + 4 <= size; ++i, at += 4) {
      std::int32_t v;
      std::memcpy(&v, data + at, 4);
      values.push_back(v);
    }
    if (kind == kStep) {
      Board::Instance().StepFrames(1 + code % 4);
      BoardCapture::Instance().StepShots(1 + code % 4);
      continue;
    }
    if (kind == kReopen) {
      CloseHandle(device);
      device = Open();
      if (device == INVALID_HANDLE_VALUE) std::abort();
      continue;
    }
    std::vector<vxd_word> record;
    if (kind != kRawGroup) {
      record.push_back(kGroups[kind]);
      if (vxd_group_has_code(kGroups[kind])) record.push_back(code);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      const bool address = i < 8 && (addresses >> i) & 1;
      const std::int32_t v = values[i] > kValueTop ? values[i] - (16 << 20) : values[i];
      record.push_back(address ? vxd_address(buffer + (static_cast<std::uint32_t>(v) & kOffsetMask)) : vxd_value(v));
    }
    // The waits a client may block in are asked with no time.
    const vxd_word group = record.empty() ? ~vxd_word{0} : record[0];
    const std::size_t first = vxd_group_has_code(group) ? 2 : 1;
    if (record.size() > first + 1 && ((group == VXD_GPI && (code == 2 || code == 8)) || (group == VXD_FIFO && code == 4)))
      record[first + 1] = 0;
    DWORD answer = 0, returned = 0;
    DWORD bytes = static_cast<DWORD>(record.size() * sizeof(vxd_word));
    if (cut && bytes > 0) bytes -= 1;
    DeviceIoControl(device, IOCTL_VXD_REQUEST, record.empty() ? nullptr : record.data(), bytes, &answer, sizeof answer,
                    &returned, nullptr);
  }
  CloseHandle(device);
  // What the board wrote there goes, so memory does not grow input by input.
  madvise(reinterpret_cast<void*>(kLowStart), kLowEnd - kLowStart, MADV_DONTNEED);
  return 0;
}
