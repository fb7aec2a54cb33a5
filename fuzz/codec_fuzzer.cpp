// Frames from outside given to a codec through its driver entry, as a client
// does: open, ask the compressed format of a picture, begin decompression to
// 32-bit RGB, and decompress each input as one frame of that format. The
// input's first byte picks the picture size among those the codec takes
// (720 x 576 and smaller ones, each a session of its own): a whole PAL frame
// costs most of a second under the sanitizers, a small one a few
// milliseconds, and the decoders' paths are the same at every size. The rest
// of the input sits in a buffer of exactly its size, so any read past the
// frame is seen. Seeds are the codec's own compressed frames of each size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/vfw/icm.h"
#include "platform/vfw/vfw.h"
#include "tests/support/vantor/testing/bitmap_header.h"

extern "C" LRESULT DriverProc(DWORD_PTR driverId, HDRVR driver, UINT msg, LPARAM lParam1, LPARAM lParam2);

namespace {

struct Size {
  int width, height;
};
// The full frame first; the codecs that take only it keep just that.
constexpr Size kSizes[] = {{720, 576}, {352, 288}, {176, 144}, {64, 48}, {32, 32}};

struct Session {
  Size size{};
  DWORD_PTR id = 0;
  std::vector<std::uint64_t> format;  // the compressed format, as long as the codec asks
  BITMAPINFOHEADER rgb{};
  std::vector<std::uint8_t> picture;
  BITMAPINFOHEADER* Coded() { return reinterpret_cast<BITMAPINFOHEADER*>(format.data()); }
};

LRESULT Send(DWORD_PTR id, UINT msg, const void* p1, LPARAM p2) {
  return DriverProc(id, nullptr, msg, reinterpret_cast<LPARAM>(p1), p2);
}

[[noreturn]] void Fail(const char* step) {
  std::fprintf(stderr, "codec fuzzer: %s failed\n", step);
  std::abort();
}

BITMAPINFOHEADER Rgb(Size size, int bits) { return vantor::testing::PictureHeader(size.width, size.height, bits); }

// A session for pictures of `size`; null when the codec does not take that size.
Session* Open(Size size) {
  auto s = std::make_unique<Session>();
  s->size = size;
  const char* f = VANTOR_FUZZ_FOURCC;
  ICOPEN open{};
  open.dwSize = sizeof open;
  open.fccType = ICTYPE_VIDEO;
  open.fccHandler = static_cast<DWORD>(f[0] | f[1] << 8 | f[2] << 16 | f[3] << 24);
  open.dwFlags = ICMODE_COMPRESS | ICMODE_DECOMPRESS;
  static const bool loaded = [] {
    Send(0, DRV_LOAD, nullptr, 0);
    Send(0, DRV_ENABLE, nullptr, 0);
    return true;
  }();
  (void)loaded;
  s->id = static_cast<DWORD_PTR>(Send(0, DRV_OPEN, nullptr, reinterpret_cast<LPARAM>(&open)));
  if (!s->id) Fail("open");
  auto refused = [&] {
    Send(s->id, DRV_CLOSE, nullptr, 0);
    return nullptr;
  };
  BITMAPINFOHEADER in = Rgb(size, 24);
  const LRESULT bytes = Send(s->id, ICM_COMPRESS_GET_FORMAT, &in, 0);
  if (bytes < static_cast<LRESULT>(sizeof(BITMAPINFOHEADER))) return refused();
  s->format.assign((static_cast<std::size_t>(bytes) + 7) / 8, 0);
  if (Send(s->id, ICM_COMPRESS_GET_FORMAT, &in, reinterpret_cast<LPARAM>(s->Coded())) != ICERR_OK) return refused();
  s->rgb = Rgb(size, 32);
  s->picture.resize(s->rgb.biSizeImage);
  if (Send(s->id, ICM_DECOMPRESS_QUERY, s->Coded(), reinterpret_cast<LPARAM>(&s->rgb)) != ICERR_OK) return refused();
  return s.release();
}

// The codec's own frames of a few pictures, as seeds: the first byte names the session.
void WriteSeeds(Session& s, std::uint8_t index, bool onlyDetailed, const std::string& folder) {
  const int kWidth = s.size.width;
  BITMAPINFOHEADER in = Rgb(s.size, 24);
  if (Send(s.id, ICM_COMPRESS_BEGIN, &in, reinterpret_cast<LPARAM>(s.Coded())) != ICERR_OK) Fail("compress begin");
  const LRESULT size = Send(s.id, ICM_COMPRESS_GET_SIZE, &in, reinterpret_cast<LPARAM>(s.Coded()));
  if (size <= 0) Fail("compressed size");
  std::vector<std::uint8_t> pixels(in.biSizeImage);
  // The full frame is the slow one: of it only the detailed picture (the
  // smaller sizes have all three).
  for (int kind = onlyDetailed ? 2 : 0; kind < 3; ++kind) {
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      const std::size_t x = i / 3 % kWidth, y = i / 3 / kWidth;
      pixels[i] = static_cast<std::uint8_t>(kind == 0 ? 128 : kind == 1 ? (x / 8 + y / 8 + i % 3 * 60) : (x * y + i) * 2654435761u >> 24);
    }
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(size));
    DWORD ckid = 0, flags = 0;
    ICCOMPRESS c{};
    c.dwFlags = ICCOMPRESS_KEYFRAME;
    c.lpbiOutput = s.Coded();
    c.lpOutput = frame.data();
    c.lpbiInput = &in;
    c.lpInput = pixels.data();
    c.lpckid = &ckid;
    c.lpdwFlags = &flags;
    c.dwQuality = kind == 2 ? 2000 : 10000;
    if (Send(s.id, ICM_COMPRESS, &c, sizeof c) != ICERR_OK) Fail("compress");
    const std::size_t used = s.Coded()->biSizeImage ? s.Coded()->biSizeImage : frame.size();
    vantor::fuzz::WriteSeed(folder, std::to_string(kWidth) + "x" + std::to_string(s.size.height) + "-frame" +
                                        std::to_string(kind),
                            std::string(1, static_cast<char>(index)) +
                                std::string(reinterpret_cast<const char*>(frame.data()), used));
  }
  Send(s.id, ICM_COMPRESS_END, nullptr, 0);
}

// Never destroyed: the sessions (and the codec instances only they name) live to the end.
std::vector<Session*>& sessions = *new std::vector<Session*>;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantor::fuzz::UsePrivateRoot();
  for (Size size : kSizes)
    if (Session* s = Open(size)) sessions.push_back(s);
  if (sessions.empty() || sessions[0]->size.width != 720) Fail("a session of the full frame");
  if (const std::string seeds = vantor::fuzz::SeedFolder(); !seeds.empty()) {
    for (std::size_t i = 0; i < sessions.size(); ++i)
      WriteSeeds(*sessions[i], static_cast<std::uint8_t>(i), i == 0 && sessions.size() > 1, seeds);
    std::exit(0);
  }
  for (Session* s : sessions)
    if (Send(s->id, ICM_DECOMPRESS_BEGIN, s->Coded(), reinterpret_cast<LPARAM>(&s->rgb)) != ICERR_OK)
      Fail("decompress begin");
  // Closed as a client closes them, before the codec library goes (the leak
  // check at exit would otherwise count what the open sessions hold).
  std::atexit([] {
    for (Session* s : sessions) {
      Send(s->id, ICM_DECOMPRESS_END, nullptr, 0);
      Send(s->id, DRV_CLOSE, nullptr, 0);
    }
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
  if (inputSize == 0) return 0;
  Session* session = sessions[input[0] % sessions.size()];
  const std::uint8_t* data = input + 1;
  const std::size_t size = inputSize - 1;
  // An exact-size copy: the codec may read only what the frame holds.
  std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(frame.get(), data, size);
  BITMAPINFOHEADER* coded = session->Coded();
  coded->biSizeImage = static_cast<DWORD>(size);
  ICDECOMPRESS d{};
  d.lpbiInput = coded;
  d.lpInput = frame.get();
  d.lpbiOutput = &session->rgb;
  d.lpOutput = session->picture.data();
  Send(session->id, ICM_DECOMPRESS, &d, sizeof d);
  return 0;
}
