// A codec as an outside program gets it: its library loaded by path (dlopen,
// from the folder of the running program, where the build puts the codecs
// beside the benches), its DriverProc sent DRV_LOAD, DRV_ENABLE and DRV_OPEN,
// then the format queries, ICM_COMPRESS_BEGIN or ICM_DECOMPRESS_BEGIN, and one
// ICM_COMPRESS or ICM_DECOMPRESS a frame with the same records each time, as
// a capture or editing program calls it. The records are a stranger's own
// (stranger_vfw.h), so nothing of the project stands between the client and
// the codec.
//
// The codec runs at the defaults a user's program meets: on a new machine root
// in the temp folder (VANTOR_ROOT; removed at exit), registered first by
// vantor-register from the program's own folder as `make run` registers a
// machine (that first process loads every codec, which writes its registry
// defaults; a codec reads them in every later process, and some differ from
// what a process that finds none keeps), and with no board (VANTOR_BOARD=none
// unless set), so that neither an earlier run's settings nor the board
// emulator's threads enter the figures.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vantor/testing/run_program.h"
#include "vantor/testing/stranger_vfw.h"

namespace vantor::bench {

namespace stranger = vantor::testing::stranger;
using Bih = stranger::Bih;

inline constexpr unsigned kDrvEnable = 2, kDrvDisable = 5, kDrvFree = 6;
inline constexpr std::intptr_t kIcOk = 0;

// `name` (e.g. "kvmj.so") in the running program's folder.
inline std::string CodecLibraryPath(const std::string& name) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? name : (self.parent_path() / name).string();
}

// The fresh, registered machine root of this process, made on first use and
// removed at exit; empty, said on standard error, when it cannot be made or
// registered. (Kept past the static destructors, which run before the removal.)
inline const std::string& BenchMachineRoot() {
  static const std::string* root = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-bench-root-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return new std::string();
    ::setenv("VANTOR_ROOT", tmpl.c_str(), 1);
    ::setenv("VANTOR_BOARD", "none", 0);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(BenchMachineRoot(), ec);
    });
    const std::string bin = std::filesystem::path(CodecLibraryPath("vantor-register")).parent_path().string();
    const auto run = vantor::testing::RunProgram(bin + "/vantor-register", {"--root", tmpl, bin});
    if (run.exitCode != 0) {
      std::fprintf(stderr, "vantor-register could not register the bench's machine (exit %d): %s\n", run.exitCode,
                   run.output.c_str());
      std::error_code ec;
      std::filesystem::remove_all(tmpl, ec);
      return new std::string();
    }
    return new std::string(tmpl);
  }();
  return *root;
}

// One open instance of a codec, driven through its DriverProc alone.
class DriverCodec {
 public:
  // Null, with why in `why`, when the library does not load, has no
  // DriverProc or refuses the open.
  static std::unique_ptr<DriverCodec> Open(const std::string& library, const char* fourCC, std::string* why) {
    if (BenchMachineRoot().empty()) return Fail(why, "no registered temporary machine root could be made");
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return Fail(why, std::string("cannot load ") + library + ": " + dlerror());
    auto proc = reinterpret_cast<stranger::Proc>(dlsym(handle, "DriverProc"));
    if (!proc) return Fail(why, library + " exports no DriverProc");
    std::unique_ptr<DriverCodec> c(new DriverCodec(proc));
    if (proc(0, nullptr, stranger::kDrvLoad, 0, 0) == 0 || proc(0, nullptr, kDrvEnable, 0, 0) == 0)
      return Fail(why, library + " refused DRV_LOAD or DRV_ENABLE");
    c->loaded_ = true;
    stranger::Open open{sizeof(stranger::Open), stranger::fourCC("vidc"), stranger::fourCC(fourCC), 0, 3, 0, nullptr,
                        nullptr, 0};
    c->id_ = static_cast<std::uintptr_t>(proc(0, nullptr, stranger::kDrvOpen, 0, reinterpret_cast<std::intptr_t>(&open)));
    if (c->id_ == 0 || c->id_ == static_cast<std::uintptr_t>(-1))
      return Fail(why, library + " refused to open " + fourCC);
    return c;
  }

  ~DriverCodec() {
    if (compressing_) Send(stranger::kCompressEnd, nullptr, std::size_t{0});
    if (decompressing_) Send(stranger::kDecompressEnd, nullptr, std::size_t{0});
    if (id_ != 0 && id_ != static_cast<std::uintptr_t>(-1)) Send(stranger::kDrvClose, nullptr, std::size_t{0});
    if (loaded_) {
      proc_(0, nullptr, kDrvDisable, 0, 0);
      proc_(0, nullptr, kDrvFree, 0, 0);
    }
  }
  DriverCodec(const DriverCodec&) = delete;
  DriverCodec& operator=(const DriverCodec&) = delete;

  // The instance's state block (ICM_GETSTATE); empty when it gives none.
  std::vector<std::uint8_t> State() {
    const auto size = Send(stranger::kGetState, nullptr, std::size_t{0});
    std::vector<std::uint8_t> state(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!state.empty() && Send(stranger::kGetState, state.data(), state.size()) != size) state.clear();
    return state;
  }
  // ICM_SETSTATE, as a program restores the settings it keeps; false when the codec took none of it.
  bool SetState(const std::vector<std::uint8_t>& state) {
    return !state.empty() && Send(stranger::kSetState, state.data(), state.size()) > 0;
  }

  // Compression of pictures described by `in`, into the format the codec
  // proposes for them (ICM_COMPRESS_GET_FORMAT); false, with why, when it
  // refuses.
  bool BeginCompress(const Bih& in, std::string* why) {
    in_ = in;
    const auto formatBytes = Send(stranger::kCompressGetFormat, &in_, std::size_t{0});
    if (formatBytes < static_cast<std::intptr_t>(sizeof(Bih))) return Said(why, "ICM_COMPRESS_GET_FORMAT gave no size");
    format_.assign((static_cast<std::size_t>(formatBytes) + 7) / 8, 0);
    if (Send(stranger::kCompressGetFormat, &in_, Coded()) != kIcOk) return Said(why, "ICM_COMPRESS_GET_FORMAT failed");
    if (Send(stranger::kCompressBegin, &in_, Coded()) != kIcOk) return Said(why, "ICM_COMPRESS_BEGIN failed");
    compressing_ = true;
    const auto size = Send(stranger::kGetSize, &in_, Coded());
    if (size <= 0) return Said(why, "ICM_COMPRESS_GET_SIZE gave no size");
    capacity_ = static_cast<std::size_t>(size);
    record_ = {1, Coded(), nullptr, &in_, nullptr, &ckid_, &flags_, 0, 0, 0, nullptr, nullptr};
    return true;
  }
  // The room a compressed frame needs (ICM_COMPRESS_GET_SIZE).
  std::size_t FrameCapacity() const { return capacity_; }
  // The compressed format, as ICM_COMPRESS_GET_FORMAT gave it.
  const Bih& CodedFormat() const { return *reinterpret_cast<const Bih*>(format_.data()); }

  // One frame of `pixels` into `frame` (FrameCapacity() bytes) at `quality`;
  // its bytes, 0 when the codec refused it.
  std::size_t Compress(const void* pixels, void* frame, std::uint32_t quality) {
    Coded()->imageSize = static_cast<std::uint32_t>(capacity_);
    record_.in = const_cast<void*>(pixels);
    record_.out = frame;
    record_.quality = quality;
    const bool ok = Send(stranger::kCompress, &record_, sizeof record_) == kIcOk;
    ++record_.frame;
    return ok ? Coded()->imageSize : 0;
  }

  // Decompression of frames described by `coded` into pictures described by `out`.
  bool BeginDecompress(const Bih& coded, const Bih& out, std::string* why) {
    codedIn_ = coded;
    out_ = out;
    if (Send(stranger::kDecompressBegin, &codedIn_, &out_) != kIcOk) return Said(why, "ICM_DECOMPRESS_BEGIN failed");
    decompressing_ = true;
    drecord_ = {0, &codedIn_, nullptr, &out_, nullptr, 0};
    return true;
  }
  // One frame of `bytes` bytes into `picture`; false when the codec refused it.
  bool Decompress(const void* frame, std::size_t bytes, void* picture) {
    codedIn_.imageSize = static_cast<std::uint32_t>(bytes);
    drecord_.in = const_cast<void*>(frame);
    drecord_.out = picture;
    return Send(stranger::kDecompress, &drecord_, sizeof drecord_) == kIcOk;
  }

 private:
  explicit DriverCodec(stranger::Proc proc) : proc_(proc) {}

  static std::unique_ptr<DriverCodec> Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return nullptr;
  }
  static bool Said(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
  }
  std::intptr_t Send(unsigned msg, const void* p1, const void* p2) {
    return proc_(id_, nullptr, msg, reinterpret_cast<std::intptr_t>(p1), reinterpret_cast<std::intptr_t>(p2));
  }
  std::intptr_t Send(unsigned msg, const void* p1, std::size_t p2) {
    return proc_(id_, nullptr, msg, reinterpret_cast<std::intptr_t>(p1), static_cast<std::intptr_t>(p2));
  }
  Bih* Coded() { return reinterpret_cast<Bih*>(format_.data()); }

  stranger::Proc proc_;
  std::uintptr_t id_ = 0;
  bool loaded_ = false, compressing_ = false, decompressing_ = false;
  Bih in_{}, codedIn_{}, out_{};
  std::vector<std::uint64_t> format_;  // the compressed format, which may be longer than its 40-byte header
  std::size_t capacity_ = 0;
  std::uint32_t ckid_ = 0, flags_ = 0;
  stranger::Compress record_{};
  stranger::Decompress drecord_{};
};

// A codec as a program that both codes and decodes uses it: one instance
// compressing pictures described by `in` into the format it proposes, into
// one frame buffer, and one decompressing such frames into pictures described
// by `out`. Ok() is false, with why, when either refused.
struct DriverPair {
  DriverPair(const std::string& libraryName, const char* fourCC, const Bih& in, const Bih& out) {
    const std::string library = CodecLibraryPath(libraryName);
    encoder = DriverCodec::Open(library, fourCC, &why);
    if (!encoder || !encoder->BeginCompress(in, &why)) {
      encoder.reset();
      return;
    }
    frame.resize(encoder->FrameCapacity());
    decoder = DriverCodec::Open(library, fourCC, &why);
    if (decoder && !decoder->BeginDecompress(encoder->CodedFormat(), out, &why)) decoder.reset();
  }
  bool Ok() const { return encoder && decoder; }
  // One picture into `frame`: its bytes, 0 when the codec refused it.
  std::size_t Compress(const void* pixels, std::uint32_t quality) { return encoder->Compress(pixels, frame.data(), quality); }
  bool Decompress(const void* coded, std::size_t bytes, void* picture) { return decoder->Decompress(coded, bytes, picture); }

  std::unique_ptr<DriverCodec> encoder, decoder;
  std::string why;
  std::vector<std::uint8_t> frame;  // the one output buffer of the compressor
};

}  // namespace vantor::bench
