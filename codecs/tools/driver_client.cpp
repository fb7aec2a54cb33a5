/*
 * Drives a video codec library through the Video for Windows calls, as an application would. Open
 * loads the library and opens its DriverProc; the handle it gets serves all later calls until
 * Close. BeginCompress settles the formats and sizes that Compress then reuses for every frame,
 * and BeginDecompress does the same for Decompress, so each Begin must succeed first. A separate
 * helper counts the threads of the process.
 */
#include "codecs/tools/driver_client.h"

#include <dirent.h>

#include <algorithm>

#include "platform/vfw/codec_host.h"
#include "platform/win/module.h"

namespace vantor::codecs::tools {

// Closes any earlier codec first, so a failed Open leaves no handle behind. The reason is written
// only if why is not null.
bool DriverClient::Open(const char* library, DWORD fourCC, UINT mode, std::string* why) {
  Close();
  HMODULE module = LoadLibraryA(library);
  if (!module) {
    if (why) *why = std::string("cannot load ") + library;
    return false;
  }
  auto proc = reinterpret_cast<DRIVERPROC>(reinterpret_cast<void*>(GetProcAddress(module, "DriverProc")));
  if (!proc) {
    if (why) *why = std::string(library) + " exports no DriverProc";
    return false;
  }
  // Passes the entry point directly, so the codec need not be registered as an installed driver.
  hic_ = ICOpenFunction(ICTYPE_VIDEO, fourCC, mode, proc);
  if (!hic_ && why) *why = std::string(library) + " refused the open";
  return hic_ != nullptr;
}

void DriverClient::Close() {
  if (hic_) ICClose(hic_);
  // Clearing the handle makes a second Close harmless and lets Open call it unconditionally.
  hic_ = nullptr;
}

LRESULT DriverClient::Send(UINT message, LPARAM first, LPARAM second) const {
  return ICSendMessage(hic_, message, static_cast<DWORD_PTR>(first), static_cast<DWORD_PTR>(second));
}

std::vector<std::uint8_t> DriverClient::State() const {
  // With no buffer the message asks for the state's size; the second call fetches the data. Zero
  // or a negative error gives an empty vector.
  const LRESULT size = Send(ICM_GETSTATE, 0, 0);
  std::vector<std::uint8_t> state(size > 0 ? static_cast<std::size_t>(size) : 0);
  if (!state.empty()) Send(ICM_GETSTATE, reinterpret_cast<LPARAM>(state.data()), static_cast<LPARAM>(state.size()));
  return state;
}

LRESULT DriverClient::BeginCompress(const BITMAPINFOHEADER& input) {
  input_ = input;
  const LRESULT formatSize = ICCompressGetFormatSize(hic_, &input_);
  // The codec may ask for more than the plain header, so format_ is a byte buffer. Anything
  // smaller, error codes included, cannot hold the header written below.
  if (formatSize < static_cast<LRESULT>(sizeof(BITMAPINFOHEADER))) return ICERR_BADFORMAT;
  format_.assign(static_cast<std::size_t>(formatSize), 0);
  auto* format = reinterpret_cast<BITMAPINFOHEADER*>(format_.data());
  if (LRESULT r = ICCompressGetFormat(hic_, &input_, format); r != ICERR_OK) return r;
  const LRESULT size = ICCompressGetSize(hic_, &input_, format);
  capacity_ = static_cast<std::size_t>(std::max<LRESULT>(size, format->biSizeImage));
  // Kept before the first frame is coded, because Compress has to restore it each time.
  proposedSize_ = format->biSizeImage;
  frame_ = 0;
  return ICCompressBegin(hic_, &input_, format);
}

LRESULT DriverClient::Compress(const void* pixels, void* out, DWORD quality) {
  auto* format = reinterpret_cast<BITMAPINFOHEADER*>(format_.data());
  // The codec wrote the last frame's size here; a client hands the format back as proposed.
  format->biSizeImage = proposedSize_;
  DWORD chunk = 0, flags = 0;
  // No previous frame or format is passed, so each frame is coded without reference to another.
  // The out buffer must hold the capacity worked out in BeginCompress.
  return static_cast<LRESULT>(ICCompress(hic_, 0, format, out, &input_, const_cast<void*>(pixels), &chunk, &flags,
                                         frame_++, 0, quality, nullptr, nullptr));
}

LRESULT DriverClient::BeginDecompress(const BITMAPINFOHEADER& coded, const BITMAPINFOHEADER& output) {
  coded_ = coded;
  output_ = output;
  return ICDecompressBegin(hic_, &coded_, &output_);
}

LRESULT DriverClient::Decompress(const void* frame, std::size_t bytes, void* pixels) {
  // ICDecompress has no length parameter; the header carries the size of this frame.
  coded_.biSizeImage = static_cast<DWORD>(bytes);
  return static_cast<LRESULT>(ICDecompress(hic_, 0, &coded_, const_cast<void*>(frame), &output_, pixels));
}

int ThreadsNow() {
  int n = 0;
  // Linux lists one entry per thread here, so a single-threaded process gives 1. The dot test
  // drops "." and "..", and 0 means the directory could not be opened.
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

}  // namespace vantor::codecs::tools
