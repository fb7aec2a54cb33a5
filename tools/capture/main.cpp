// vantor-capture: captures video from the board through a capture driver and
// writes it to an AVI file through the WriteAVI COM class, as any capture
// program would: the driver is opened through the platform's capture host,
// frames are streamed into queued buffers, and every frame the driver hands
// back is written as one video chunk.
//
//   vantor-capture --out FILE.avi [--frames N | --seconds S] [--size WxH]
//                  [--format rgb24|rgb32|rgb16|uyvy|grey|vntd] [--device N | --driver PATH]
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "aviwriter/avi_writer.h"
#include "aviwriter/avrix.h"
#include "formats/capture/board_capture_frame.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "platform/vfw/capture.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/module.h"
#include "platform/win/registry/profile.h"
#include "platform/win/registry/registry.h"

namespace {

constexpr DWORD kAvifHasIndex = 0x10;
// A second of frames: a writer held up that long by a busy machine still
// finds a free buffer for each frame the board hands over.
constexpr int kBuffers = 25;
constexpr long kFrameMs = 40;  // the file's rate, 25 frames a second

// The file's main header ("avih").
struct AviMainHeader {
  DWORD dwMicroSecPerFrame, dwMaxBytesPerSec, dwPaddingGranularity, dwFlags, dwTotalFrames, dwInitialFrames,
      dwStreams, dwSuggestedBufferSize, dwWidth, dwHeight, dwReserved[4];
};
static_assert(sizeof(AviMainHeader) == 56);

// A stream header ("strh") with the room the writer's video stream takes.
struct AviStreamHeader {
  FOURCC fccType, fccHandler;
  DWORD dwFlags;
  WORD wPriority, wLanguage;
  DWORD dwInitialFrames, dwScale, dwRate, dwStart, dwLength, dwSuggestedBufferSize, dwQuality, dwSampleSize;
  std::int16_t rcLeft, rcTop, rcRight, rcBottom;
  DWORD dwSpare[2];
};
static_assert(sizeof(AviStreamHeader) == 64);

struct Options {
  std::string out;
  int frames = 50;
  bool framesGiven = false, secondsGiven = false, sizeGiven = false;
  int width = 360, height = 288;
  std::string format = "rgb24";
  int device = 0;
  std::string driver;
};

// Names the option, the value and what it takes, before the usage.
bool Bad(const std::string& option, const char* value, const char* want) {
  std::fprintf(stderr, "vantor-capture: bad value for %s: %s (%s)\n", option.c_str(), value, want);
  return false;
}

constexpr int kMaxFrames = 1000000, kMaxSide = 4096, kLastDevice = 9;
constexpr const char* kFormats[] = {"rgb24", "rgb32", "rgb16", "uyvy", "grey", "vntd"};

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: vantor-capture --out FILE.avi [--frames N | --seconds S] [--size WxH]\n"
               "                      [--format rgb24|rgb32|rgb16|uyvy|grey|vntd] [--device N | --driver PATH]\n");
}

// A whole decimal number; anything else (a word, trailing text) is refused.
bool Number(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(value);
}

bool Integer(const char* text, int& value) {
  double v = 0;
  if (!Number(text, v) || v != std::trunc(v) || v < 0 || v > 1e9) return false;
  value = static_cast<int>(v);
  return true;
}

bool Parse(int argc, char** argv, Options& o, bool& help) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      help = true;
      return true;
    }
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    double seconds = 0;
    char tail = 0;
    if (a == "--out" && (v = next())) {
      if (!*v) return Bad(a, v, "a file name");
      o.out = v;
    } else if (a == "--frames" && (v = next())) {
      if (!Integer(v, o.frames) || o.frames < 1 || o.frames > kMaxFrames)
        return Bad(a, v, "a whole number of frames from 1 to 1000000");
      o.framesGiven = true;
    } else if (a == "--seconds" && (v = next())) {
      // At least one frame (1/25 s), at most as many as --frames takes.
      if (!Number(v, seconds) || !(seconds * 25 >= 1) || seconds * 25 >= kMaxFrames + 1.0)
        return Bad(a, v, "seconds from 0.04 to 40000");
      o.frames = static_cast<int>(seconds * 25);
      o.secondsGiven = true;
    } else if (a == "--size" && (v = next())) {
      if (std::sscanf(v, "%dx%d%c", &o.width, &o.height, &tail) != 2 || o.width < 1 || o.height < 1 ||
          o.width > kMaxSide || o.height > kMaxSide)
        return Bad(a, v, "WxH, each from 1 to 4096");
      o.sizeGiven = true;
    } else if (a == "--format" && (v = next())) {
      if (std::none_of(std::begin(kFormats), std::end(kFormats), [&](const char* f) { return std::strcmp(v, f) == 0; }))
        return Bad(a, v, "rgb24, rgb32, rgb16, uyvy, grey or vntd");
      o.format = v;
    } else if (a == "--device" && (v = next())) {
      if (!Integer(v, o.device) || o.device > kLastDevice) return Bad(a, v, "a device number from 0 to 9");
    } else if (a == "--driver" && (v = next())) {
      o.driver = v;
    } else {
      std::fprintf(stderr, "vantor-capture: unknown option or missing value: %s\n", a.c_str());
      return false;
    }
  }
  // With no size asked, one the format takes: the board codes vntd in whole
  // macroblocks, and 360 is no multiple of 16.
  if (!o.sizeGiven && o.format == "vntd") o.width = 352;
  if (o.out.empty()) {
    std::fprintf(stderr, "vantor-capture: --out FILE.avi is missing: it names the file to capture into\n");
    return false;
  }
  if (o.framesGiven && o.secondsGiven) {
    std::fprintf(stderr, "vantor-capture: --frames and --seconds both give the capture's length: give one of them\n");
    return false;
  }
  // Where the file goes is known before anything is captured: a capture must
  // not end in a file that cannot take its name.
  std::error_code ec;
  const std::filesystem::path out(o.out);
  if (std::filesystem::is_directory(out, ec)) return Bad("--out", o.out.c_str(), "a file name, not a folder");
  const std::filesystem::path folder = out.parent_path().empty() ? std::filesystem::path(".") : out.parent_path();
  if (!std::filesystem::is_directory(folder, ec))
    return Bad("--out", o.out.c_str(), ("a file in a folder that exists; there is no folder " + folder.string()).c_str());
  return true;
}

// The destination format a format name stands for.
bool Header(const Options& o, BITMAPINFOHEADER& h) {
  h = {};
  h.biSize = sizeof h;
  h.biWidth = o.width;
  h.biHeight = o.height;
  h.biPlanes = 1;
  struct Kind {
    const char* name;
    WORD bits;
    DWORD compression;
  };
  const Kind kinds[] = {{"rgb24", 24, BI_RGB},
                        {"rgb32", 32, BI_RGB},
                        {"rgb16", 16, BI_RGB},
                        {"grey", 8, BI_RGB},
                        {"uyvy", 16, MAKEFOURCC('U', 'Y', 'V', 'Y')},
                        {"vntd", 24, MAKEFOURCC('V', 'N', 'T', 'D')}};
  for (const Kind& k : kinds)
    if (o.format == k.name) {
      h.biBitCount = k.bits;
      h.biCompression = k.compression;
      const DWORD strideBits = k.compression == BI_RGB ? k.bits : 16;
      h.biSizeImage = (((strideBits * static_cast<DWORD>(o.width) + 31) / 8) & ~3u) * static_cast<DWORD>(o.height);
      if (k.bits == 8) h.biClrUsed = 256;
      return true;
    }
  return false;
}

// What a capture driver's answer means, for the user.
std::string DriverError(DWORD r) {
  std::string text = "error " + std::to_string(r);
  switch (r) {
    case DV_ERR_BADFORMAT: return text + ", a format it cannot capture";
    case DV_ERR_NOTDETECTED: return text + ", no board was found";
    case DV_ERR_BADINSTALL: return text + ", the driver cannot be loaded";
    case DV_ERR_ALLOCATED: return text + ", its capture channel is already open";
    case DV_ERR_NOMEM: return text + ", out of memory";
    default: return text;
  }
}

// The capture devices the machine has: "device N (driver)", from the
// registry's driver list as the system reads it.
std::string InstalledDevices() {
  std::string list;
  for (int n = 0; n <= kLastDevice; ++n) {
    const std::string value = n == 0 ? "msvideo" : "msvideo" + std::to_string(n);
    char path[1024];
    DWORD size = sizeof path;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", value.c_str(),
                     RRF_RT_REG_SZ, nullptr, path, &size) != ERROR_SUCCESS)
      continue;
    list += (list.empty() ? "" : ", ") + std::string("device ") + std::to_string(n) + " (" + path + ")";
  }
  return list;
}

// Why the driver named by the options did not open.
std::string OpenFailure(const Options& o, DWORD r) {
  if (!o.driver.empty()) return "cannot open the capture driver " + o.driver + ": " + DriverError(r);
  const std::string device = "capture device " + std::to_string(o.device);
  if (r == DV_ERR_BADDEVICEID) {
    const std::string installed = InstalledDevices();
    return "cannot open " + device + ": no capture driver is installed as device " + std::to_string(o.device) +
           (installed.empty() ? " (none is; vantor-register installs the board's driver as device 0)"
                              : " (installed: " + installed + ")");
  }
  return "cannot open " + device + ": " + DriverError(r);
}

// The driver's size list belongs in the system folder; a machine that has
// none gets the one installed beside this program.
void EnsureSizeList() {
  char dir[1024];
  const UINT n = GetSystemDirectoryA(dir, sizeof dir);
  if (n == 0 || n >= sizeof dir) return;
  const std::filesystem::path target = std::filesystem::path(std::string(dir, n)) / "vntdgrab.res";
  const std::filesystem::path source = std::filesystem::path(vantor::win::ExecutableFolder()) / "vntdgrab.res";
  std::error_code ec;
  if (std::filesystem::exists(target, ec) || !std::filesystem::exists(source, ec)) return;
  std::filesystem::create_directories(target.parent_path(), ec);
  std::filesystem::copy_file(source, target, ec);
}

// Frames the driver has handed back, waiting to be written.
std::mutex g_lock;
std::condition_variable g_ready;
std::deque<VIDEOHDR*> g_done;
std::atomic<unsigned> g_skipped{0};

void OnFrame(HDRVR, UINT msg, DWORD_PTR, DWORD_PTR p1, DWORD_PTR) {
  if (msg == MM_DRVM_ERROR) {
    ++g_skipped;
    return;
  }
  if (msg != MM_DRVM_DATA) return;
  std::lock_guard lk(g_lock);
  g_done.push_back(reinterpret_cast<VIDEOHDR*>(p1));
  g_ready.notify_one();
}

// The system's text for a failure, to follow a colon.
std::string Reason(HRESULT hr) {
  std::string text = vantor::win::Win32ErrorText(static_cast<DWORD>(hr));
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

// The AVI goes through the writer under the writer's own part name and takes
// its final name only once it is complete: a capture that fails on the way
// (a full disk) never leaves a finished-looking file under the name asked for.
class Writer {
 public:
  ~Writer() {
    if (avi_) avi_->Release();  // releasing closes an open file
  }
  bool Open(const std::string& path, const BITMAPINFOHEADER& h, std::string& error) {
    path_ = path;
    part_ = avrix::CAviWriter::TemporaryName(path);
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(u"Avrix.WriteAVI.1", &clsid);
    if (SUCCEEDED(hr))
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWriteAVI2, reinterpret_cast<void**>(&avi_));
    if (FAILED(hr) || !avi_) {
      avi_ = nullptr;
      error = "the class Avrix.WriteAVI.1 cannot be created; is it registered (vantor-register)?";
      return false;
    }
    AviMainHeader main{};
    main.dwMicroSecPerFrame = 40000;
    main.dwFlags = kAvifHasIndex;
    main.dwStreams = 1;
    main.dwSuggestedBufferSize = h.biSizeImage;
    main.dwWidth = static_cast<DWORD>(h.biWidth);
    main.dwHeight = static_cast<DWORD>(h.biHeight);
    BSTR name = vantor::com::BstrFromUtf8(part_);
    hr = avi_->Init(name, reinterpret_cast<BYTE*>(&main), sizeof main);
    SysFreeString(name);
    if (FAILED(hr)) {
      error = "cannot start the AVI file " + path + ": " + Reason(hr);
      return false;
    }
    opened_ = true;
    AviStreamHeader vh{};
    vh.fccType = MAKEFOURCC('v', 'i', 'd', 's');
    vh.fccHandler = h.biCompression;
    vh.dwScale = 1;
    vh.dwRate = 25;
    vh.dwSuggestedBufferSize = h.biSizeImage;
    vh.dwQuality = 0xFFFFFFFFu;
    vh.rcRight = static_cast<std::int16_t>(h.biWidth);
    vh.rcBottom = static_cast<std::int16_t>(h.biHeight);
    // The stream format: the header, and a grey palette for 8-bit frames.
    std::vector<std::uint8_t> format(sizeof h);
    std::memcpy(format.data(), &h, sizeof h);
    if (h.biBitCount == 8 && h.biCompression == BI_RGB)
      for (int i = 0; i < 256; ++i)
        format.insert(format.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                     static_cast<std::uint8_t>(i), 0});
    hr = avi_->CreateVideoStream(reinterpret_cast<BYTE*>(&vh), sizeof vh, format.data(),
                                 static_cast<UINT>(format.size()), nullptr, 0);
    if (FAILED(hr)) {
      error = "cannot make the video stream in " + path + ": " + Reason(hr);
      return false;
    }
    return true;
  }
  HRESULT Write(const BYTE* data, DWORD size) { return avi_->WriteVideoChunk2(const_cast<BYTE*>(data), size, 0); }
  // Finishes the file; only a complete capture takes the final name.
  bool Finish(bool complete, std::string& error) {
    if (!opened_) return true;
    opened_ = false;
    const HRESULT hr = avi_->Close();
    if (FAILED(hr)) {
      // The writer leaves the unfinished file where it was written: under the part name.
      if (error.empty())
        error = "cannot finish the AVI file " + path_ + ": " + Reason(hr);
      return false;
    }
    if (!complete) return true;  // what was captured stays under the part name
    // The file itself takes its name, through what the writer made and kept
    // open, never a link or another file that took the part name meanwhile;
    // one that did is said, and stays where it is.
    const auto how = vantor::win::NameFinishedFile(part_, path_);
    if (how == vantor::win::FixedNameFile::Finished::kNameLost)
      note_ = "the part name " + part_ + " was no longer the capture's file (something else took it while it was "
              "written); what was captured is kept as " + path_;
    if (how != vantor::win::FixedNameFile::Finished::kFailed) return true;
    error = "cannot rename " + part_ + " to " + path_ + ": " +
            (errno == ELOOP || errno == EMLINK || errno == ENOENT || errno == EACCES
                 ? std::string("the part name no longer is the file written (something else took it)")
                 : std::strerror(errno));
    return false;
  }
  const std::string& PartName() const { return part_; }
  // What the run must say though it succeeded; empty when nothing.
  const std::string& Note() const { return note_; }

 private:
  IWriteAVI2* avi_ = nullptr;
  std::string path_, part_, note_;
  bool opened_ = false;
};

// UYVY rows are top-down in an AVI (only RGB DIBs are stored bottom-up),
// while the driver hands every format over in DIB order.
void TurnRows(BYTE* data, DWORD stride, DWORD rows) {
  std::vector<BYTE> line(stride);
  for (DWORD top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
    BYTE* a = data + static_cast<std::size_t>(top) * stride;
    BYTE* b = data + static_cast<std::size_t>(bottom) * stride;
    std::memcpy(line.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, line.data(), stride);
  }
}

// The bytes of a frame the driver handed back that belong in the file. An
// uncompressed frame holds exactly the picture's size; a board capture frame
// (VNTD) is as long as its header and its two fields say, whatever the
// picture's size, and the driver's buffer may hold more after it.
bool FrameBytes(const VIDEOHDR& frame, const BITMAPINFOHEADER& h, DWORD& bytes, std::string& why) {
  if (h.biCompression == MAKEFOURCC('V', 'N', 'T', 'D')) {
    vntd::BoardCaptureFields fields;
    if (!vntd::ReadBoardCaptureFrame(frame.lpData, frame.dwBytesUsed, fields) || fields.size[0] == 0) {
      why = "its " + std::to_string(frame.dwBytesUsed) + "-byte frames are not board capture frames";
      return false;
    }
    bytes = static_cast<DWORD>(vntd::BoardCaptureFrameBytes(fields.size[0], fields.size[1]));
    return true;
  }
  if (frame.dwBytesUsed != h.biSizeImage) {
    why = "its frames hold " + std::to_string(frame.dwBytesUsed) + " bytes, not " + std::to_string(h.biSizeImage);
    return false;
  }
  bytes = frame.dwBytesUsed;
  return true;
}

// What the capture lost, for its last line: "no board frame was lost", or
// how many were, where the picture jumps, and how many of them found no
// buffer of ours free.
std::string LostInWords(unsigned long lost, const std::vector<int>& jumps, unsigned noBuffer) {
  if (lost == 0) return "no board frame was lost";
  std::string text = std::to_string(lost) + (lost == 1 ? " board frame was" : " board frames were") +
                     " lost (the picture jumps before output frame";
  constexpr std::size_t kNamed = 5;
  text += jumps.size() == 1 ? " " : "s ";
  for (std::size_t i = 0; i < jumps.size() && i < kNamed; ++i)
    text += (i == 0 ? "" : i + 1 == jumps.size() ? " and " : ", ") + std::to_string(jumps[i]);
  if (jumps.size() > kNamed) text += " and " + std::to_string(jumps.size() - kNamed) + " more";
  return text + "; " + std::to_string(noBuffer) + " of them for want of a free buffer)";
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  BITMAPINFOHEADER header{};
  bool help = false;
  if (!Parse(argc, argv, o, help) || (!help && !Header(o, header))) {
    Usage(stderr);
    return 2;
  }
  if (help) {
    Usage(stdout);
    return 0;
  }
  CoInitialize(nullptr);
  EnsureSizeList();

  HVIDEO in = nullptr;
  DWORD r = o.driver.empty() ? videoOpen(&in, static_cast<DWORD>(o.device), VIDEO_IN)
                             : videoOpenDriver(o.driver.c_str(), VIDEO_IN, &in);
  if (r != DV_ERR_OK) {
    std::fprintf(stderr, "vantor-capture: %s\n", OpenFailure(o, r).c_str());
    CoUninitialize();
    return 1;
  }
  int status = 1;
  std::string error;
  Writer writer;
  // A board capture frame may be longer than the picture's samples (its
  // header and quantiser tables): the buffers take the longest.
  const DWORD bufferBytes =
      header.biCompression == MAKEFOURCC('V', 'N', 'T', 'D')
          ? std::max<DWORD>(header.biSizeImage,
                            static_cast<DWORD>(vntd::BoardCaptureFrameCapacity(static_cast<std::size_t>(o.width),
                                                                               static_cast<std::size_t>(o.height))))
          : header.biSizeImage;
  std::vector<std::vector<BYTE>> memory(kBuffers, std::vector<BYTE>(bufferBytes));
  std::vector<VIDEOHDR> headers(kBuffers);
  int written = 0;
  bool streaming = false;
  // Board frames that never reached the file: each frame's capture time says
  // which board frame it is, so a gap between two is frames lost (for want
  // of a buffer here, or by the board itself), and the picture jumps there.
  long lastShot = 0;
  unsigned long lost = 0;
  std::vector<int> jumps;  // output frames the picture jumps to
  do {
    r = videoConfigure(in, DVM_FORMAT, VIDEO_CONFIGURE_SET, nullptr, &header, sizeof header, nullptr, 0);
    if (r != DV_ERR_OK) {
      // The driver knows the board: what it refuses, the board cannot grab
      // (a picture larger than the board's, for one); where it says why, its words are passed on.
      char words[512];
      const bool said = videoGetErrorText(in, r, words, sizeof words) == DV_ERR_OK && words[0];
      error = "the board cannot capture " + std::to_string(o.width) + "x" + std::to_string(o.height) + " " + o.format +
              ": the capture driver refuses that format (" + (said ? std::string(words) : DriverError(r)) + ")";
      break;
    }
    if ((r = videoStreamInit(in, 40000, reinterpret_cast<DWORD_PTR>(&OnFrame), 0, CALLBACK_FUNCTION)) != DV_ERR_OK) {
      error = "cannot start the stream (error " + std::to_string(r) + ")";
      break;
    }
    streaming = true;
    for (int i = 0; i < kBuffers; ++i) {
      headers[i] = {};
      headers[i].lpData = memory[i].data();
      headers[i].dwBufferLength = bufferBytes;
      videoStreamPrepareHeader(in, &headers[i], sizeof(VIDEOHDR));
      videoStreamAddBuffer(in, &headers[i], sizeof(VIDEOHDR));
    }
    if ((r = videoStreamStart(in)) != DV_ERR_OK) {
      error = "cannot start capturing (error " + std::to_string(r) + ")";
      break;
    }
    const bool uyvy = header.biCompression == MAKEFOURCC('U', 'Y', 'V', 'Y');
    // A frame comes every 40 ms; a board that sends nothing for 5 s is gone.
    while (written < o.frames) {
      VIDEOHDR* frame = nullptr;
      {
        std::unique_lock lk(g_lock);
        if (!g_ready.wait_for(lk, std::chrono::seconds(5), [] { return !g_done.empty(); })) break;
        frame = g_done.front();
        g_done.pop_front();
      }
      // The file is started with the first frame, once the board has shown
      // that it captures what was asked for: a header must not promise
      // frames that are not there.
      DWORD bytes = 0;
      if (!FrameBytes(*frame, header, bytes, error)) {
        error = "the board cannot capture " + std::to_string(o.width) + "x" + std::to_string(o.height) + " " +
                o.format + ": " + error;
        break;
      }
      if (written == 0 && !writer.Open(o.out, header, error)) break;
      if (uyvy) TurnRows(frame->lpData, header.biSizeImage / static_cast<DWORD>(o.height), static_cast<DWORD>(o.height));
      const HRESULT hr = writer.Write(frame->lpData, bytes);
      if (FAILED(hr)) {
        error = "cannot write frame " + std::to_string(written) + " to " + o.out + ": " +
                Reason(hr);
        break;
      }
      const long shot = (static_cast<long>(static_cast<std::int32_t>(frame->dwTimeCaptured)) + kFrameMs / 2) / kFrameMs;
      if (written > 0 && shot > lastShot + 1) {
        lost += static_cast<unsigned long>(shot - lastShot - 1);
        jumps.push_back(written);
      }
      lastShot = shot;
      ++written;
      frame->dwFlags &= ~VHDR_DONE;
      videoStreamAddBuffer(in, frame, sizeof(VIDEOHDR));
    }
    videoStreamStop(in);
    if (written < o.frames && error.empty()) error = "the driver stopped delivering frames";
  } while (false);
  if (streaming) {
    videoStreamReset(in);
    for (auto& h : headers) videoStreamUnprepareHeader(in, &h, sizeof(VIDEOHDR));
    videoStreamFini(in);
  }
  const bool complete = error.empty();
  if (!writer.Finish(complete, error) || !complete) {
    // Said only while the part name still is a file: one that something
    // else took holds nothing of this capture.
    std::error_code ec;
    if (written > 0 && std::filesystem::is_regular_file(std::filesystem::symlink_status(writer.PartName(), ec)))
      error += "; the frames captured are in " + writer.PartName();
  }
  videoClose(in);
  if (error.empty()) {
    std::printf("captured %d frames of %dx%d (%s) into %s; %s\n", written, o.width, o.height, o.format.c_str(),
                o.out.c_str(), LostInWords(lost, jumps, g_skipped.load()).c_str());
    if (!writer.Note().empty()) std::fprintf(stderr, "vantor-capture: %s\n", writer.Note().c_str());
    // Every frame asked for is in the file, but not every board frame of its time.
    status = lost > 0 ? 3 : 0;
  } else {
    std::fprintf(stderr, "vantor-capture: %s\n", error.c_str());
  }
  CoUninitialize();
  return status;
}
