// A codec as an outside client gets it: the library loaded by its Windows
// name, its DriverProc opened through the codec host, formats asked of it and
// frames sent through ICCompress and ICDecompress, one call a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vfw/icm.h"

namespace vantor::codecs::tools {

class DriverClient {
 public:
  DriverClient() = default;
  ~DriverClient() { Close(); }
  DriverClient(const DriverClient&) = delete;
  DriverClient& operator=(const DriverClient&) = delete;

  // Loads `library` ("KVIF.DLL") and opens an instance for `fourCC`; false,
  // with the reason in `why`, when either fails.
  bool Open(const char* library, DWORD fourCC, UINT mode, std::string* why);
  void Close();
  LRESULT Send(UINT message, LPARAM first, LPARAM second) const;
  HIC Handle() const { return hic_; }
  // The instance's state block (ICM_GETSTATE).
  std::vector<std::uint8_t> State() const;

  // Begins compressing `input` into the format the codec proposes (kept in
  // OutputFormat); the largest frame it may write is OutputCapacity.
  LRESULT BeginCompress(const BITMAPINFOHEADER& input);
  // One frame through ICCompress; the frame's size lands in OutputFormat().biSizeImage.
  LRESULT Compress(const void* pixels, void* out, DWORD quality = static_cast<DWORD>(ICQUALITY_DEFAULT));
  LRESULT EndCompress() { return Send(ICM_COMPRESS_END, 0, 0); }
  const BITMAPINFOHEADER& OutputFormat() const { return *reinterpret_cast<const BITMAPINFOHEADER*>(format_.data()); }
  std::size_t OutputCapacity() const { return capacity_; }

  // Begins decompressing frames of `coded` into `output`.
  LRESULT BeginDecompress(const BITMAPINFOHEADER& coded, const BITMAPINFOHEADER& output);
  LRESULT Decompress(const void* frame, std::size_t bytes, void* pixels);
  LRESULT EndDecompress() { return Send(ICM_DECOMPRESS_END, 0, 0); }

 private:
  HIC hic_ = nullptr;
  BITMAPINFOHEADER input_{};
  std::vector<std::uint8_t> format_;  // the compressed format, with whatever the codec appends
  DWORD proposedSize_ = 0;
  std::size_t capacity_ = 0;
  BITMAPINFOHEADER coded_{};
  BITMAPINFOHEADER output_{};
  LONG frame_ = 0;
};

// The threads of this process now.
int ThreadsNow();

}  // namespace vantor::codecs::tools
