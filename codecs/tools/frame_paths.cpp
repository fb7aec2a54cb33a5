/*
 * Builds FramePath objects that code one frame per Frame call, either through an opened driver
 * instance or directly on a codec's engine classes. The engine side first opens a driver instance
 * too, reads the settings from its state block and hands them to the engine that MakeEngine picks.
 * Begin has to succeed before Frame may run, which the two Make functions ensure by returning null
 * otherwise. A path keeps its own copy of the setup, cycles through its inputs and writes each
 * frame over the last in one buffer. CodeThroughDriver produces coded frames that can serve as
 * decompression input.
 */
#include "codecs/tools/frame_paths.h"

#include <cstring>

#include "codecs/DVCPRO50/engine/dv_compressor.h"
#include "codecs/DVCPRO50/engine/dv_decompressor.h"
#include "codecs/DVCPRO50/engine/dv_tables.h"
#include "codecs/MPEG2/engine/frame_engines.h"
#include "codecs/VNTD/engine/vntt_engines.h"
#include "codecs/common/cpu_class.h"
#include "codecs/common/cpu_features.h"
#include "codecs/mjpeg/engine/jpeg_decoder.h"
#include "codecs/mjpeg/engine/jpeg_encoder.h"
#include "codecs/tools/driver_client.h"

namespace vantor::codecs::tools {
namespace {

// The settings the engines take from an instance's state block at its defaults.
struct InstanceSettings {
  bool changeFieldsOrder = false;
  int fastCompress = 0;            // kvdv
  // Stay at 1 unless the codec is Vntd, whose state block overwrites both; the other engines are
  // not given them.
  BYTE filtrateAlpha = 1, fastDct = 1;  // vntd
};

// Picks the settings out of the raw state block by fixed byte offsets, which differ by codec. On
// false the block was too short and the contents of s must not be used, since some fields may
// already have been written.
bool ReadSettings(Codec codec, const std::vector<std::uint8_t>& state, InstanceSettings* s) {
  // Reads four bytes in the machine's own order through memcpy, so the offset needs no alignment.
  // A block that ends too early gives 0 instead of a read past its end: dword(1224) needs 1228
  // bytes.
  auto dword = [&](std::size_t at) {
    DWORD v = 0;
    if (state.size() >= at + 4) std::memcpy(&v, state.data() + at, 4);
    return v;
  };
  switch (codec) {
    case Codec::Kvif: case Codec::Kvmj:
      // Only the value 1 counts as on for these two codecs, while Kvdv and Vntd take anything but
      // zero.
      s->changeFieldsOrder = dword(4) == 1;
      return state.size() >= 8;
    case Codec::Kvdv:
      s->fastCompress = static_cast<int>(dword(1220));
      s->changeFieldsOrder = dword(1224) != 0;
      return state.size() >= 1228;
    case Codec::Vntd:
      // The size is checked first here because the bytes below are indexed directly, without the
      // bounds test that dword makes.
      if (state.size() < 12) return false;
      s->filtrateAlpha = state[8];
      s->changeFieldsOrder = state[9] != 0;
      s->fastDct = state[10];
      return true;
  }
  return false;
}

// The instance's settings as a fresh open of the codec has them.
bool DriverSettings(Codec codec, InstanceSettings* s, std::string* why) {
  // This instance lives only for the length of the call: its destructor closes it, and the
  // settings go on as plain copies.
  DriverClient client;
  if (!client.Open(LibraryOf(codec), FourCCOf(codec), ICMODE_COMPRESS, why)) return false;
  if (!ReadSettings(codec, client.State(), s)) return *why = "the state block is not the codec's", false;
  // The engines are timed as the driver runs them at the codecs' defaults.
  if (s->changeFieldsOrder) return *why = "ChangeFieldsOrder is on: the engines are timed with it off", false;
  return true;
}

class DriverPath final : public FramePath {
 public:
  // Opens the instance, starts the codec in the setup's direction and sizes the output buffer. The
  // thread count is sampled between opening and starting, so only threads begun by the start are
  // added to the caller's.
  bool Begin(const PathSetup& s, std::string* why) {
    setup_ = s;
    if (!client_.Open(LibraryOf(s.codec), FourCCOf(s.codec),
                      s.direction == Direction::Compress ? ICMODE_COMPRESS : ICMODE_DECOMPRESS, why))
      return false;
    // Threads the library starts as it loads (the board's) are not the codec's.
    const int before = ThreadsNow();
    LRESULT r;
    if (s.direction == Direction::Compress) {
      r = client_.BeginCompress(HeaderFor(s.layout, s.width, s.height));
      // The capacity is known only after BeginCompress, when the codec has proposed its format.
      out_.resize(client_.OutputCapacity());
    } else {
      const BITMAPINFOHEADER out = HeaderFor(s.layout, s.width, s.height);
      r = client_.BeginDecompress(s.codedFormat, out);
      out_.resize(out.biSizeImage);
    }
    // Here and below, the comma expression stores the reason in why and then returns false.
    if (r != ICERR_OK) return *why = "the driver refused to begin (" + std::to_string(r) + ")", false;
    CountThreadsSince(before);
    return true;
  }
  bool Frame() override {
    // The inputs must not be empty, since the index is taken modulo their number. With three
    // inputs, calls 0, 1, 2, 3 take inputs 0, 1, 2, 0; the engine paths count the same way, so
    // equal call counts mean equal input on both sides.
    const auto& in = setup_.inputs[next_++ % setup_.inputs.size()];
    if (setup_.direction == Direction::Compress) {
      if (client_.Compress(in.data(), out_.data()) != ICERR_OK) return false;
      // The buffer has the size of the largest frame, so the length of this one has to be kept for
      // Output. A refused frame returns earlier and leaves the previous length.
      bytes_ = client_.OutputFormat().biSizeImage;
      return true;
    }
    bytes_ = out_.size();
    return client_.Decompress(in.data(), in.size(), out_.data()) == ICERR_OK;
  }
  std::vector<std::uint8_t> Output() const override { return {out_.begin(), out_.begin() + bytes_}; }

 private:
  PathSetup setup_;
  DriverClient client_;
  std::vector<std::uint8_t> out_;
  std::size_t bytes_ = 0, next_ = 0;
};

// What every engine side shares: the input it cycles through and the output it writes.
class EnginePath : public FramePath {
 public:
  // The raw header is derived from the layout once and serves both directions; the coded header is
  // filled in later by the Begin of the engine at hand.
  explicit EnginePath(const PathSetup& s) : setup_(s), in_(HeaderFor(s.layout, s.width, s.height)) {}
  std::vector<std::uint8_t> Output() const override { return {out_.begin(), out_.begin() + bytes_}; }

 protected:
  const std::vector<std::uint8_t>& NextInput() { return setup_.inputs[next_++ % setup_.inputs.size()]; }
  // The raw picture's format (the input of compression, the output of decompression).
  BITMAPINFOHEADER& Raw() { return in_; }

  PathSetup setup_;
  BITMAPINFOHEADER in_;
  BITMAPINFOHEADER coded_{};
  std::vector<std::uint8_t> out_;
  std::size_t bytes_ = 0, next_ = 0;
};

class KvifEngine final : public EnginePath {
 public:
  using EnginePath::EnginePath;
  bool Begin(std::string* why) {
    const kvif::EngineOptions options{-1, setup_.engineThreads};
    if (setup_.direction == Direction::Compress) {
      // The coded format is the raw header with another compression code, so width, height and bit
      // count carry over. The buffer allows three bytes a pixel whatever the layout: 1244160 bytes
      // for 720x576.
      coded_ = Raw();
      coded_.biCompression = FourCCOf(Codec::Kvif);
      out_.resize(static_cast<std::size_t>(setup_.width) * setup_.height * 3);
      if (!compressor_.Begin(&coded_, &Raw(), options)) return *why = "the kvif compressor refused", false;
    } else {
      coded_ = setup_.codedFormat;
      out_.resize(Raw().biSizeImage);
      if (!decompressor_.Begin(&Raw(), &coded_, options)) return *why = "the kvif decompressor refused", false;
    }
    return true;
  }
  bool Frame() override {
    const auto& in = NextInput();
    if (setup_.direction == Direction::Compress) {
      std::uint32_t flags = 0;
      // The driver's default quality.
      if (compressor_.CompressFrame(&coded_, out_.data(), &Raw(), in.data(), &flags, 8000) != kvif::kFrameOk) return false;
      bytes_ = coded_.biSizeImage;
      return true;
    }
    // Coded frames differ in length while the header is shared by all of them, so the size is set
    // anew for each frame before the engine sees it.
    coded_.biSizeImage = static_cast<DWORD>(in.size());
    bytes_ = out_.size();
    return decompressor_.DecompressFrame(&coded_, in.data(), &Raw(), out_.data()) == kvif::kFrameOk;
  }

 private:
  kvif::CFrameCompressor compressor_;
  kvif::CFrameDecompressor decompressor_;
};

class KvdvEngine final : public EnginePath {
 public:
  using EnginePath::EnginePath;
  // Begin creates the object for one direction only, so the other pointer is still null here. This
  // also releases an engine whose Begin failed, because MakeEngine then drops the whole path.
  ~KvdvEngine() override {
    kvdv::DeleteDVCompressor(compressor_);
    kvdv::DeleteDVDecompressor(decompressor_);
  }
  bool Begin(const InstanceSettings& settings, std::string* why) {
    // The tables are set up before either kind of engine is created.
    kvdv::InitDvTables();
    const DWORD kind = FourCCOf(Codec::Kvdv);
    if (setup_.direction == Direction::Compress) {
      compressor_ = kvdv::CreateDVCompressor(kind, setup_.height);
      out_.resize(setup_.height == 480 ? 120000 : 144000);
      coded_ = Raw();
      // Of the settings only fastCompress reaches this engine, and only when compressing; the
      // decompressor is begun without any.
      if (!compressor_ || !compressor_->Begin(&Raw(), settings.fastCompress, true, setup_.engineThreads))
        return *why = "the kvdv compressor refused", false;
    } else {
      decompressor_ = kvdv::CreateDVDecompressor(kind, setup_.height);
      out_.resize(Raw().biSizeImage);
      if (!decompressor_ || !decompressor_->Begin(&Raw(), true, setup_.engineThreads))
        return *why = "the kvdv decompressor refused", false;
    }
    return true;
  }
  bool Frame() override {
    const auto& in = NextInput();
    if (setup_.direction == Direction::Compress) {
      DWORD chunk = 0, flags = 0;
      if (!compressor_->Compress(&Raw(), in.data(), &coded_, out_.data(), &chunk, &flags)) return false;
      bytes_ = coded_.biSizeImage;
      return true;
    }
    bytes_ = out_.size();
    // The frame's length goes in as an argument, so the decoding side never fills or uses coded_.
    return decompressor_->Decode(in.data(), in.size(), &Raw(), out_.data());
  }

 private:
  kvdv::DVCompressor* compressor_ = nullptr;
  kvdv::DVDecompressor* decompressor_ = nullptr;
};

class VntdEngine final : public EnginePath {
 public:
  using EnginePath::EnginePath;
  // The engines take their options, thread count included, in the constructor, so they are created
  // here and not with the path. The settings read from the driver follow separately as parameters
  // of the engine's own Begin.
  bool Begin(const InstanceSettings& settings, std::string* why) {
    // The options the codec instance gives its engines, with the thread count asked for.
    vntd::VntdEngineOptions options = vntd::SystemEngineOptions();
    options.processors = setup_.engineThreads;
    const vntd::VntdEngineParameters parameters{settings.filtrateAlpha, settings.fastDct};
    if (setup_.direction == Direction::Compress) {
      compressor_ = std::make_unique<vntd::VntdCompressorRGBT>(options);
      coded_ = Raw();
      coded_.biCompression = FourCCOf(Codec::Vntd);
      // The coded header says 32 bits whatever the input layout is, while the buffer is twice the
      // raw picture: 1658880 bytes for 720x576 in a two-byte layout.
      coded_.biBitCount = 32;
      out_.resize(2 * Raw().biSizeImage);
      if (!compressor_->Begin(Raw(), parameters)) return *why = "the vntd compressor refused", false;
    } else {
      decompressor_ = std::make_unique<vntd::VntdDecompressorRGBT>(options);
      coded_ = setup_.codedFormat;
      out_.resize(Raw().biSizeImage);
      if (!decompressor_->Begin(Raw(), parameters)) return *why = "the vntd decompressor refused", false;
    }
    return true;
  }
  bool Frame() override {
    const auto& in = NextInput();
    if (setup_.direction == Direction::Compress) {
      DWORD chunk = 0, flags = 0;
      // The previous call left the size of its coded frame in this field, so it is put back to the
      // whole buffer's size before every frame.
      coded_.biSizeImage = static_cast<DWORD>(out_.size());
      ICCOMPRESS c{};
      c.lpbiOutput = &coded_;
      c.lpOutput = out_.data();
      c.lpbiInput = &Raw();
      // ICCOMPRESS has no const input pointer, hence the cast on the shared input.
      c.lpInput = const_cast<std::uint8_t*>(in.data());
      c.lpckid = &chunk;
      c.lpdwFlags = &flags;
      c.dwQuality = static_cast<DWORD>(ICQUALITY_DEFAULT);
      if (compressor_->Compress(&c) != ICERR_OK) return false;
      bytes_ = coded_.biSizeImage;
      return true;
    }
    coded_.biSizeImage = static_cast<DWORD>(in.size());
    ICDECOMPRESS d{};
    d.lpbiInput = &coded_;
    d.lpInput = const_cast<std::uint8_t*>(in.data());
    d.lpbiOutput = &Raw();
    d.lpOutput = out_.data();
    bytes_ = out_.size();
    return decompressor_->Decompress(&d) == ICERR_OK;
  }

 private:
  std::unique_ptr<vntd::VntdCompressorRGBT> compressor_;
  std::unique_ptr<vntd::VntdDecompressorRGBT> decompressor_;
};

class KvmjEngine final : public EnginePath {
 public:
  using EnginePath::EnginePath;
  bool Begin(std::string* why) {
    const kvmj::MjpegOptions options{-1, setup_.engineThreads};
    if (setup_.direction == Direction::Compress) {
      // The options, with the thread count, are handed over before Begin in both directions.
      encoder_.SetOptions(options);
      coded_ = Raw();
      coded_.biCompression = FourCCOf(Codec::Kvmj);
      // Four bytes a pixel and 1024 more: 1659904 bytes for 720x576. EncodeFrame is told this size
      // with each frame. Unlike the Kvif and Kvdv classes, these engines report success as 0.
      out_.resize(static_cast<std::size_t>(setup_.width) * 4 * setup_.height + 1024);
      if (encoder_.Begin(&Raw(), &coded_) != 0) return *why = "the kvmj encoder refused", false;
    } else {
      decoder_.SetOptions(options);
      coded_ = setup_.codedFormat;
      out_.resize(Raw().biSizeImage);
      if (decoder_.Begin(&coded_, &Raw()) != 0) return *why = "the kvmj decoder refused", false;
    }
    return true;
  }
  bool Frame() override {
    const auto& in = NextInput();
    if (setup_.direction == Direction::Compress) {
      if (encoder_.EncodeFrame(&coded_, out_.data(), out_.size(), &Raw(), in.data(),
                               static_cast<DWORD>(ICQUALITY_DEFAULT)) != 0)
        return false;
      bytes_ = coded_.biSizeImage;
      return true;
    }
    coded_.biSizeImage = static_cast<DWORD>(in.size());
    bytes_ = out_.size();
    return decoder_.DecodeFrame(&Raw(), out_.data(), &coded_, in.data()) == 0;
  }

 private:
  kvmj::JpegEncoder encoder_;
  kvmj::JpegDecoder decoder_;
};

// Creates the engine path for the codec and begins it. When Begin fails the half-built path is
// destroyed on return and null comes back with the reason in why. Kvif and Kvmj take no settings.
std::unique_ptr<FramePath> MakeEngine(const PathSetup& setup, const InstanceSettings& settings, std::string* why) {
  switch (setup.codec) {
    case Codec::Kvif: {
      auto p = std::make_unique<KvifEngine>(setup);
      return p->Begin(why) ? std::move(p) : nullptr;
    }
    case Codec::Kvdv: {
      auto p = std::make_unique<KvdvEngine>(setup);
      return p->Begin(settings, why) ? std::move(p) : nullptr;
    }
    case Codec::Vntd: {
      auto p = std::make_unique<VntdEngine>(setup);
      return p->Begin(settings, why) ? std::move(p) : nullptr;
    }
    case Codec::Kvmj: {
      auto p = std::make_unique<KvmjEngine>(setup);
      return p->Begin(why) ? std::move(p) : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

// The 1 is the calling thread. With 3 threads before and 5 now the result is 1 + 5 - 3 = 3.
// Threads that anything else starts or ends in between would be counted as well, so the sample
// belongs right before the codec's start.
void FramePath::CountThreadsSince(int before) { threads_ = 1 + ThreadsNow() - before; }

const char* CodecName(Codec codec) {
  switch (codec) {
    case Codec::Kvif: return "kvif";
    case Codec::Kvdv: return "kvdv";
    case Codec::Vntd: return "vntd";
    case Codec::Kvmj: return "kvmj";
  }
  return "?";
}

// Compares with the names CodecName gives, case included, and writes codec only on a match. A new
// codec has to be added to this list as well as to the switches.
bool CodecFromName(const std::string& name, Codec* codec) {
  for (Codec c : {Codec::Kvif, Codec::Kvdv, Codec::Vntd, Codec::Kvmj})
    if (name == CodecName(c)) return *codec = c, true;
  return false;
}

const char* LibraryOf(Codec codec) {
  switch (codec) {
    case Codec::Kvif: return "KVIF.DLL";
    case Codec::Kvdv: return "KVDV.DLL";
    case Codec::Vntd: return "VNTD.DLL";
    case Codec::Kvmj: return "KVMJ.DLL";
  }
  return "";
}

// Used both to open the instance and to mark coded headers. Vntd's code ends in TT, so it cannot
// be derived from the codec's name.
DWORD FourCCOf(Codec codec) {
  switch (codec) {
    case Codec::Kvif: return MAKEFOURCC('K', 'V', 'I', 'F');
    case Codec::Kvdv: return MAKEFOURCC('K', 'V', 'D', 'V');
    case Codec::Vntd: return MAKEFOURCC('V', 'N', 'T', 'T');
    case Codec::Kvmj: return MAKEFOURCC('K', 'V', 'M', 'J');
  }
  return 0;
}

// Kvdv compresses from the two BGR layouts only, and Vntd decompresses to everything but Bgr24;
// every other combination is accepted. Kvdv with Uyvy, for example, is false for compression and
// true for decompression.
bool Serves(Codec codec, Direction direction, Layout layout) {
  const bool rgb = layout == Layout::Bgr24 || layout == Layout::Bgr32;
  if (codec == Codec::Kvdv && direction == Direction::Compress) return rgb;
  if (codec == Codec::Vntd && direction == Direction::Decompress) return layout != Layout::Bgr24;
  return true;
}

std::unique_ptr<FramePath> MakeDriverPath(const PathSetup& setup, std::string* why) {
  auto path = std::make_unique<DriverPath>();
  if (!path->Begin(setup, why)) return nullptr;
  return path;
}

std::unique_ptr<FramePath> MakeEnginePath(const PathSetup& setup, std::string* why) {
  InstanceSettings settings;
  if (!DriverSettings(setup.codec, &settings, why)) return nullptr;
  // Sampled after DriverSettings has closed its instance, so threads still running from that
  // opening are not charged to the engine.
  const int before = ThreadsNow();
  std::unique_ptr<FramePath> path = MakeEngine(setup, settings, why);
  if (path) path->CountThreadsSince(before);
  return path;
}

// Codes all pictures in order on one instance. If a picture fails, frames keeps those coded before
// it and format is left untouched.
bool CodeThroughDriver(Codec codec, Layout layout, int width, int height,
                       const std::vector<std::vector<std::uint8_t>>& pictures,
                       std::vector<std::vector<std::uint8_t>>* frames, BITMAPINFOHEADER* format, std::string* why) {
  DriverClient client;
  if (!client.Open(LibraryOf(codec), FourCCOf(codec), ICMODE_COMPRESS, why)) return false;
  if (client.BeginCompress(HeaderFor(layout, width, height)) != ICERR_OK) return *why = "compress begin failed", false;
  frames->clear();
  for (const auto& picture : pictures) {
    std::vector<std::uint8_t> frame(client.OutputCapacity());
    if (client.Compress(picture.data(), frame.data()) != ICERR_OK) return *why = "a frame did not compress", false;
    // Cut to the coded length, because a decompression path passes the vector's size on as the
    // frame's size. The format copied at the end holds the last frame's size only.
    frame.resize(client.OutputFormat().biSizeImage);
    frames->push_back(std::move(frame));
  }
  *format = client.OutputFormat();
  return true;
}

}  // namespace vantor::codecs::tools
