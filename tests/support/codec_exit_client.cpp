// A codec client that leaves without closing: loads a codec library by path,
// compresses one 720 x 576 frame, begins decompression, decompresses the frame
// twice and returns from main with the instance still open and decompression
// still begun, so that the library's detach runs at exit while the codec's
// helper thread waits for its next frame. Records are a stranger's own
// (stranger_vfw.h: the 64-bit Video-for-Windows layouts, no project header).
//   codec_exit_client LIBRARY.so FOURCC
// Exit code 0 when every step answered as expected; 2 and a message otherwise.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vantor/testing/stranger_vfw.h"

namespace {

using namespace vantor::testing::stranger;

int Fail(const char* step) {
  std::fprintf(stderr, "codec_exit_client: %s failed\n", step);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[2]).size() != 4) return Fail("usage: codec_exit_client LIBRARY FOURCC");
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) return Fail(dlerror());
  auto proc = reinterpret_cast<Proc>(dlsym(library, "DriverProc"));
  if (!proc) return Fail("DriverProc");
  auto send = [&](std::uintptr_t id, unsigned msg, const void* p1, std::intptr_t p2) {
    return proc(id, nullptr, msg, reinterpret_cast<std::intptr_t>(p1), p2);
  };
  Open open{sizeof(Open), fourCC("vidc"), fourCC(argv[2]), 0, 3, 0, nullptr, nullptr, 0};
  const auto id = static_cast<std::uintptr_t>(proc(0, nullptr, kDrvOpen, 0, reinterpret_cast<std::intptr_t>(&open)));
  if (id == 0) return Fail("open");

  const int w = 720, h = 576;
  Bih in{40, w, h, 1, 24, 0, static_cast<std::uint32_t>(w * h * 3), 0, 0, 0, 0};
  std::vector<std::uint8_t> pixels(in.imageSize);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(40 + (i / 3) % w / 4 + (i % 3) * 20);
  // The compressed format may carry more than the 40-byte header: its size first.
  const auto formatBytes = send(id, kCompressGetFormat, &in, 0);
  if (formatBytes < static_cast<std::intptr_t>(sizeof(Bih))) return Fail("compress format size");
  std::vector<std::uint64_t> format((static_cast<std::size_t>(formatBytes) + 7) / 8);
  Bih& coded = *reinterpret_cast<Bih*>(format.data());
  if (send(id, kCompressGetFormat, &in, reinterpret_cast<std::intptr_t>(&coded)) != 0) return Fail("compress format");
  if (send(id, kCompressBegin, &in, reinterpret_cast<std::intptr_t>(&coded)) != 0) return Fail("compress begin");
  const auto size = send(id, kGetSize, &in, reinterpret_cast<std::intptr_t>(&coded));
  if (size <= 0) return Fail("compress size");
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(size));
  std::uint32_t ckid = 0, flags = 0;
  Compress c{1, &coded, frame.data(), &in, pixels.data(), &ckid, &flags, 0, 0, 10000, nullptr, nullptr};
  if (send(id, kCompress, &c, sizeof c) != 0) return Fail("compress");
  send(id, kCompressEnd, nullptr, 0);

  Bih rgb{40, w, h, 1, 32, 0, static_cast<std::uint32_t>(w * h * 4), 0, 0, 0, 0};
  if (send(id, kDecompressBegin, &coded, reinterpret_cast<std::intptr_t>(&rgb)) != 0) return Fail("decompress begin");
  std::vector<std::uint8_t> picture(rgb.imageSize);
  Decompress d{0, &coded, frame.data(), &rgb, picture.data(), 0};
  for (int i = 0; i < 2; ++i)
    if (send(id, kDecompress, &d, sizeof d) != 0) return Fail("decompress");
  return 0;  // no decompress end, no close, no dlclose
}
