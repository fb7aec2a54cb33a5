// Frame calls whose picture description differs from the one the codec was
// begun for, given through the codec's driver entry as a client does. At the
// start every kind of the library (VANTOR_FUZZ_KINDS: FourCCs, each with
// ":BYTES" when the kind only decompresses and gets a blank frame of that
// size) is opened for each uncompressed picture it takes at 720 x 576: one
// session begun for decompression to it, and one begun for compression from
// 24-bit RGB. An input is
//   session byte (the sessions in the order opened),
//   width, height, bit count, layout and byte count, each a selector byte
//   (the begun value, a smaller one, its negation or a raw value that follows),
//   then, when any bytes are left, the compressed frame to decode in place of
//   the codec's own.
// The picture buffer is exactly the bytes the description names (its byte
// count, else width x height x bits), so a codec that writes or reads the
// begun picture into a smaller one is seen at once. Seeds: for each session
// the begun picture and a few smaller ones.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/vfw/icm.h"
#include "platform/vfw/vfw.h"
#include "tests/support/vantor/testing/bitmap_header.h"

extern "C" LRESULT DriverProc(DWORD_PTR driverId, HDRVR driver, UINT msg, LPARAM lParam1, LPARAM lParam2);

namespace {

constexpr int kWidth = 720, kHeight = 576;
// A buffer larger than this is not made (no codec's picture comes near it).
constexpr std::size_t kMostBytes = std::size_t{4} * kWidth * kHeight * 2;

LRESULT Send(DWORD_PTR id, UINT msg, const void* p1, LPARAM p2) {
  return DriverProc(id, nullptr, msg, reinterpret_cast<LPARAM>(p1), p2);
}

[[noreturn]] void Fail(const std::string& step) {
  std::fprintf(stderr, "codec picture fuzzer: %s failed\n", step.c_str());
  std::abort();
}

DWORD FourCC(const std::string& f) { return static_cast<DWORD>(f[0] | f[1] << 8 | f[2] << 16 | f[3] << 24); }

BITMAPINFOHEADER Picture(int bits, DWORD compression) {
  return vantor::testing::PictureHeader(kWidth, kHeight, bits, compression);
}

// The uncompressed pictures a codec may take, in both directions.
const BITMAPINFOHEADER kPictures[] = {Picture(32, BI_RGB), Picture(24, BI_RGB), Picture(16, FourCC("YUY2")),
                                      Picture(16, FourCC("UYVY")), Picture(24, FourCC("Y16A"))};

struct Session {
  DWORD_PTR id = 0;
  bool compress = false;
  BITMAPINFOHEADER picture{};          // the begun one
  std::vector<std::uint64_t> format;   // the compressed format
  std::vector<std::uint8_t> frame;     // the codec's own frame (or a blank one)
  std::size_t capacity = 0;            // what a compressed frame may take
  BITMAPINFOHEADER* Coded() { return reinterpret_cast<BITMAPINFOHEADER*>(format.data()); }
};

// Never destroyed: the sessions live to the end and are closed at exit.
std::vector<Session*>& sessions = *new std::vector<Session*>;

DWORD_PTR OpenKind(DWORD fourCC) {
  static const bool loaded = [] {
    Send(0, DRV_LOAD, nullptr, 0);
    Send(0, DRV_ENABLE, nullptr, 0);
    return true;
  }();
  (void)loaded;
  ICOPEN open{};
  open.dwSize = sizeof open;
  open.fccType = ICTYPE_VIDEO;
  open.fccHandler = fourCC;
  open.dwFlags = ICMODE_COMPRESS | ICMODE_DECOMPRESS;
  const auto id = static_cast<DWORD_PTR>(Send(0, DRV_OPEN, nullptr, reinterpret_cast<LPARAM>(&open)));
  if (!id) Fail("open");
  return id;
}

// The sessions of one kind: "FOURCC" (its frame made by its own compressor) or
// "FOURCC:BYTES" (decompression only, a blank frame).
void OpenSessions(const std::string& kind) {
  const DWORD fourCC = FourCC(kind);
  const std::size_t blank = kind.size() > 5 ? std::strtoul(kind.c_str() + 5, nullptr, 10) : 0;
  std::vector<std::uint64_t> format;
  std::vector<std::uint8_t> frame;
  auto coded = [&] { return reinterpret_cast<BITMAPINFOHEADER*>(format.data()); };
  BITMAPINFOHEADER rgb = Picture(24, BI_RGB);
  if (blank) {
    format.assign((sizeof(BITMAPINFOHEADER) + 7) / 8, 0);
    *coded() = Picture(24, fourCC);
    frame.assign(blank, 0);
  } else {
    auto* s = new Session;
    s->id = OpenKind(fourCC);
    s->compress = true;
    s->picture = rgb;
    const LRESULT bytes = Send(s->id, ICM_COMPRESS_GET_FORMAT, &rgb, 0);
    if (bytes < static_cast<LRESULT>(sizeof(BITMAPINFOHEADER))) Fail(kind + " compressed format size");
    format.assign((static_cast<std::size_t>(bytes) + 7) / 8, 0);
    if (Send(s->id, ICM_COMPRESS_GET_FORMAT, &rgb, reinterpret_cast<LPARAM>(coded())) != ICERR_OK)
      Fail(kind + " compressed format");
    if (Send(s->id, ICM_COMPRESS_BEGIN, &rgb, reinterpret_cast<LPARAM>(coded())) != ICERR_OK)
      Fail(kind + " compress begin");
    const LRESULT worst = Send(s->id, ICM_COMPRESS_GET_SIZE, &rgb, reinterpret_cast<LPARAM>(coded()));
    if (worst <= 0) Fail(kind + " compressed size");
    frame.assign(static_cast<std::size_t>(worst), 0);
    std::vector<std::uint8_t> pixels(rgb.biSizeImage);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i / 3 % kWidth) / 3 + i % 3 * 50);
    DWORD ckid = 0, flags = 0;
    ICCOMPRESS c{};
    c.dwFlags = ICCOMPRESS_KEYFRAME;
    c.lpbiOutput = coded();
    c.lpOutput = frame.data();
    c.lpbiInput = &rgb;
    c.lpInput = pixels.data();
    c.lpckid = &ckid;
    c.lpdwFlags = &flags;
    c.dwQuality = 8000;
    if (Send(s->id, ICM_COMPRESS, &c, sizeof c) != ICERR_OK) Fail(kind + " compress");
    if (coded()->biSizeImage && coded()->biSizeImage < frame.size()) frame.resize(coded()->biSizeImage);
    s->format = format;
    s->capacity = static_cast<std::size_t>(worst);
    sessions.push_back(s);
  }
  coded()->biSizeImage = static_cast<DWORD>(frame.size());
  for (const BITMAPINFOHEADER& picture : kPictures) {
    auto s = std::make_unique<Session>();
    s->id = OpenKind(fourCC);
    s->picture = picture;
    s->format = format;
    s->frame = frame;
    if (Send(s->id, ICM_DECOMPRESS_QUERY, s->Coded(), reinterpret_cast<LPARAM>(&s->picture)) != ICERR_OK ||
        Send(s->id, ICM_DECOMPRESS_BEGIN, s->Coded(), reinterpret_cast<LPARAM>(&s->picture)) != ICERR_OK) {
      Send(s->id, DRV_CLOSE, nullptr, 0);
      continue;
    }
    sessions.push_back(s.release());
  }
}

// One field of the description: the begun value, a smaller one, its negation,
// or a raw value from the input.
LONG Field(vantor::fuzz::Reader& in, LONG begun) {
  switch (in.U8() % 5) {
    case 0: return begun;
    case 1: return begun / 2;
    case 2: return begun - 16;
    case 3: return -begun;
    default: return in.I32();
  }
}

// The description of an input and the bytes its buffer holds; false when that
// buffer would be too large to make.
bool Describe(vantor::fuzz::Reader& in, const BITMAPINFOHEADER& begun, BITMAPINFOHEADER* out, std::size_t* bytes) {
  *out = begun;
  out->biWidth = Field(in, begun.biWidth);
  out->biHeight = Field(in, begun.biHeight);
  out->biBitCount = static_cast<WORD>(Field(in, begun.biBitCount));
  const std::uint8_t layout = in.U8();
  if (layout % 3 == 1) out->biCompression = kPictures[layout / 3 % std::size(kPictures)].biCompression;
  if (layout % 3 == 2) out->biCompression = static_cast<DWORD>(in.I32());
  const long long picture = std::llabs(static_cast<long long>(out->biWidth)) *
                            std::llabs(static_cast<long long>(out->biHeight)) * (out->biBitCount / 8);
  out->biSizeImage = static_cast<DWORD>(Field(in, static_cast<LONG>(begun.biSizeImage)));
  if (out->biSizeImage == 0 && static_cast<unsigned long long>(picture) > kMostBytes) return false;
  *bytes = out->biSizeImage ? out->biSizeImage : static_cast<std::size_t>(picture);
  return *bytes <= kMostBytes;
}

// Seeds of a session: the begun picture, then smaller ones (selectors as Field reads them).
void WriteSeeds(std::size_t index, bool compress, const std::string& folder) {
  const std::string session(1, static_cast<char>(index));
  const std::string kinds[][2] = {{"begun", {0, 0, 0, 0, 0}},
                                  {"smaller", {1, 1, 0, 0, 1}},
                                  {"fewer-lines", {0, 1, 0, 0, 1}},
                                  {"fewer-bytes", {0, 0, 0, 0, 2}},
                                  {"other-layout", {0, 0, 1, 4, 1}}};
  for (const auto& k : kinds)
    vantor::fuzz::WriteSeed(folder, "session" + std::to_string(index) + (compress ? "-compress-" : "-") + k[0],
                            session + k[1]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vantor::fuzz::UsePrivateRoot();
  const std::string kinds = VANTOR_FUZZ_KINDS;
  for (std::size_t at = 0; at < kinds.size();) {
    std::size_t end = kinds.find(' ', at);
    if (end == std::string::npos) end = kinds.size();
    OpenSessions(kinds.substr(at, end - at));
    at = end + 1;
  }
  if (sessions.empty()) Fail("a session");
  if (const std::string seeds = vantor::fuzz::SeedFolder(); !seeds.empty()) {
    for (std::size_t i = 0; i < sessions.size(); ++i) WriteSeeds(i, sessions[i]->compress, seeds);
    std::exit(0);
  }
  // Closed as a client closes them, before the codec library goes.
  std::atexit([] {
    for (Session* s : sessions) {
      Send(s->id, s->compress ? ICM_COMPRESS_END : ICM_DECOMPRESS_END, nullptr, 0);
      Send(s->id, DRV_CLOSE, nullptr, 0);
    }
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
  vantor::fuzz::Reader in{input, inputSize};
  Session& s = *sessions[in.U8() % sessions.size()];
  BITMAPINFOHEADER picture;
  std::size_t bytes = 0;
  if (!Describe(in, s.picture, &picture, &bytes)) return 0;
  // Exactly the bytes described: anything past them is the codec's fault.
  std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[bytes]);
  std::memset(pixels.get(), 0x60, bytes);
  std::vector<std::uint8_t> frame = in.More() ? std::vector<std::uint8_t>(in.p, in.p + in.left) : s.frame;
  std::unique_ptr<std::uint8_t[]> coded(new std::uint8_t[frame.size() ? frame.size() : 1]);
  if (!frame.empty()) std::memcpy(coded.get(), frame.data(), frame.size());
  if (s.compress) {
    DWORD ckid = 0, flags = 0;
    s.Coded()->biSizeImage = static_cast<DWORD>(s.capacity);
    std::vector<std::uint8_t> out(s.capacity);
    ICCOMPRESS c{};
    c.dwFlags = ICCOMPRESS_KEYFRAME;
    c.lpbiOutput = s.Coded();
    c.lpOutput = out.data();
    c.lpbiInput = &picture;
    c.lpInput = pixels.get();
    c.lpckid = &ckid;
    c.lpdwFlags = &flags;
    c.dwQuality = 8000;
    Send(s.id, ICM_COMPRESS, &c, sizeof c);
    return 0;
  }
  s.Coded()->biSizeImage = static_cast<DWORD>(frame.size());
  ICDECOMPRESS d{};
  d.lpbiInput = s.Coded();
  d.lpInput = coded.get();
  d.lpbiOutput = &picture;
  d.lpOutput = pixels.get();
  Send(s.id, ICM_DECOMPRESS, &d, sizeof d);
  return 0;
}
