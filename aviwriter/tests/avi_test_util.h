// Shared pieces of the writer's tests: a fresh emulated root and work folder
// per test, header records as a client builds them, and a file seam that can
// run out of disk on cue.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "aviwriter/avi_file.h"
#include "platform/win/types.h"
#include "vantor/testing/temp_root.h"

namespace avrix::test {

// The test's files go in the root's folder, beside the root itself.
class TempRootTest : public vantor::testing::TempRootTest {
 protected:
  TempRootTest() : vantor::testing::TempRootTest("avrix-test", vantor::testing::TempRoot::Layout::kSubfolder) {}
};

inline void Put32(std::vector<BYTE>& v, std::size_t off, DWORD x) {
  for (int i = 0; i < 4; ++i) v[off + i] = static_cast<BYTE>(x >> (8 * i));
}
inline void Put16(std::vector<BYTE>& v, std::size_t off, WORD x) {
  v[off] = static_cast<BYTE>(x);
  v[off + 1] = static_cast<BYTE>(x >> 8);
}

inline std::vector<BYTE> MainHeader(DWORD width = 176, DWORD height = 144) {
  std::vector<BYTE> h(56, 0);
  Put32(h, 0, 40000);  // dwMicroSecPerFrame
  Put32(h, 32, width);
  Put32(h, 36, height);
  return h;
}

inline std::vector<BYTE> VideoHeader(FOURCC handler, DWORD scale = 1, DWORD rate = 25, std::size_t size = 64) {
  std::vector<BYTE> h(size, 0);
  Put32(h, 0, MAKEFOURCC('v', 'i', 'd', 's'));
  Put32(h, 4, handler);
  Put32(h, 20, scale);
  Put32(h, 24, rate);
  return h;
}

inline std::vector<BYTE> BitmapInfo(FOURCC compression, LONG width = 176, LONG height = 144,
                                    std::size_t size = 40) {
  std::vector<BYTE> b(size, 0);
  Put32(b, 0, 40);
  Put32(b, 4, static_cast<DWORD>(width));
  Put32(b, 8, static_cast<DWORD>(height));
  Put16(b, 12, 1);
  Put16(b, 14, 24);
  Put32(b, 16, compression);
  Put32(b, 20, static_cast<DWORD>(width * height * 3));
  return b;
}

// 16-bit PCM: a header with dwSampleSize = block align.
inline std::vector<BYTE> AudioHeader(WORD channels = 2, DWORD rate = 48000) {
  std::vector<BYTE> h(56, 0);
  Put32(h, 0, MAKEFOURCC('a', 'u', 'd', 's'));
  Put32(h, 20, 2u * channels);        // dwScale
  Put32(h, 24, 2u * channels * rate);  // dwRate
  Put32(h, 44, 2u * channels);        // dwSampleSize
  return h;
}

inline std::vector<BYTE> WaveFormat(WORD channels = 2, DWORD rate = 48000, std::size_t size = 18) {
  std::vector<BYTE> w(size, 0);
  Put16(w, 0, 1);  // PCM
  Put16(w, 2, channels);
  Put32(w, 4, rate);
  Put32(w, 8, 2u * channels * rate);
  Put16(w, 12, static_cast<WORD>(2 * channels));
  Put16(w, 14, 16);
  if (size >= 18) Put16(w, 16, static_cast<WORD>(size - 18));
  return w;
}

inline std::vector<BYTE> Pattern(std::size_t n, unsigned seed) {
  std::vector<BYTE> v(n);
  unsigned x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<BYTE>(x >> 16);
  }
  return v;
}

// How much room the disk has left: in bytes, and in write calls.
struct DiskRoom {
  std::uint64_t bytes = ~std::uint64_t{0};
  std::uint64_t calls = ~std::uint64_t{0};
  void Plenty() { *this = DiskRoom{}; }
};

// Passes everything to a real file but fails writes once the room is spent,
// as a full disk does: the part that fits is written first.
class FullDiskFile final : public AviFile {
 public:
  FullDiskFile(std::unique_ptr<AviFile> inner, DiskRoom* room) : inner_(std::move(inner)), room_(room) {}
  HRESULT Create(const std::string& name) override { return inner_->Create(name); }
  HRESULT Write(const void* data, DWORD size) override {
    if (room_->calls == 0) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    --room_->calls;
    if (room_->bytes < size) {
      const DWORD fits = static_cast<DWORD>(room_->bytes);
      if (fits > 0) inner_->Write(data, fits);
      room_->bytes = 0;
      return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    }
    room_->bytes -= size;
    return inner_->Write(data, size);
  }
  HRESULT Seek(std::int64_t position) override { return inner_->Seek(position); }
  HRESULT SetEnd() override { return inner_->SetEnd(); }
  HRESULT Close() override { return inner_->Close(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  HRESULT CheckTarget(const std::string& name) override { return inner_->CheckTarget(name); }
  HRESULT Rename(const std::string& from, const std::string& to) override { return inner_->Rename(from, to); }
  HRESULT Remove(const std::string& name) override { return inner_->Remove(name); }

 private:
  std::unique_ptr<AviFile> inner_;
  DiskRoom* room_;
};

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace avrix::test
