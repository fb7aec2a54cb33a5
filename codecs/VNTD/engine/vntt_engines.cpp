/*
 * Codes and decodes 'VNT1' frames one field at a time: JPEG-style colour data for each field and,
 * for formats that carry one, a key record. Begin fixes the format and allocates; Compress and
 * Decompress then run once per frame and refuse to work without a successful Begin. Each thread
 * owns one element of coder_ or decoder_. The worker takes field 1 while the caller does field 0;
 * without a worker, element 0 does both in turn. Members that both threads use are set before Hand
 * and read back after Finish, and that order keeps the threads apart.
 */
#include "codecs/VNTD/engine/vntt_engines.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "formats/boardjpeg/alpha_field.h"
#include "formats/boardjpeg/annex_k_tables.h"
#include "formats/boardjpeg/frame.h"
#include "codecs/VNTD/engine/alpha_coder.h"
#include "codecs/VNTD/engine/pixel_formats.h"
#include "codecs/common/cpu_class.h"
#include "codecs/common/cpu_features.h"
#include "codecs/common/helper_thread.h"

namespace vntd {

namespace {

// Little-endian, byte by byte, so the target needs no alignment: the second record's header lands
// at 12 + s0, whatever s0 is.
void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
constexpr std::uint8_t kMagic[4] = {'V', 'N', 'T', '1'};

}  // namespace

VntdEngineOptions SystemEngineOptions() {
  return {GetCpuClass(), GetCpuFeatures(), vantor::codecs::AllowedProcessors()};
}

// ---- compressor ------------------------------------------------------------

VntdCompressorRGBT::~VntdCompressorRGBT() { Release(); }

// The worker has to stop before anything is freed, because its task uses coder_[1] and
// fieldBuffer_. Begin calls this first, so it may be called again for a new format.
void VntdCompressorRGBT::Release() {
  worker_.Stop();  // waits for a field in flight
  for (Coder& c : coder_) {
    c.reader.reset();
    c.alphaPlane = {};
  }
  fieldBuffer_ = {};
  begun_ = false;
}

// Sets up one coder, or two with at least two processors. A failure of the first reader, of either
// coder's tables or of memory returns false; a missing second reader or thread only leaves
// Compress single-threaded.
bool VntdCompressorRGBT::Begin(const BITMAPINFOHEADER& input, const VntdEngineParameters& parameters) {
  Release();
  try {
    width_ = input.biWidth;
    height_ = input.biHeight;
    compression_ = input.biCompression;
    parameters_ = parameters;
    // Only these two inputs carry a key channel; for others no plane is allocated and no key
    // record is written.
    alpha_ = (input.biCompression == BI_RGB && input.biBitCount == 32) || input.biCompression == kFourCCY16A;
    for (int i = 0; i < (options_.processors >= 2 ? 2 : 1); ++i) {
      Coder& c = coder_[i];
      if (!c.encoder.BuildTables()) return false;
      c.reader.reset(CreatePixelReader(input, options_.cpuClass));
      if (!c.reader || !c.reader->Begin(input)) {
        c.reader.reset();
        if (i == 0) return false;
        break;  // stays single-threaded
      }
      if (alpha_) c.alphaPlane.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_ / 2));
      if (i == 1) {
        // Room for a whole uncompressed frame, taking 16 bits per pixel when the header says 0:
        // 720x480 then gives 2 * 720 * 480 = 691200 bytes. If field 1's colour does not fit,
        // secondSize_ becomes 0 and the frame fails.
        fieldBuffer_.resize(static_cast<std::size_t>(input.biBitCount ? input.biBitCount : 16) / 8 *
                            static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
        if (!worker_.Start([this] {
              // The size travels back through the member. 0 means failure, and then the key record
              // is not made either.
              secondSize_ = EncodeColourField(coder_[1], 1, fieldBuffer_.data(), fieldBuffer_.size());
              if (secondSize_ != 0 && alpha_) EncodeAlphaField(coder_[1], 1);
              return secondSize_ != 0;
            }, "VntdCompressorRGBT: hard exception in second thread\n"))
          coder_[1].reader.reset();  // stays single-threaded
      }
    }
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
  begun_ = true;
  return true;
}

// Writes two quantiser tables, each a two-byte number (1 or 2) and 64 little-endian words, so 2 *
// (2 + 128) = 260 bytes, and the entropy-coded macroblocks behind them. The reader's source and
// the quantiser's quality must be set beforehand, as Compress does.
std::size_t VntdCompressorRGBT::EncodeColourField(Coder& coder, int field, std::uint8_t* out, std::size_t capacity) {
  if (capacity < kColourHeaderBytes) return 0;
  const std::int16_t* tables[2] = {coder.quantiser.LumaTable(), coder.quantiser.ChromaTable()};
  std::uint8_t* p = out;
  for (int t = 0; t < 2; ++t) {
    p[0] = static_cast<std::uint8_t>(t + 1);
    p[1] = 0;
    p += 2;
    for (int k = 0; k < 64; ++k, p += 2) {
      // Entries are stored in zigzag order; DecodeColour passes them to the IDCT in that same
      // stored order.
      const auto v = static_cast<std::uint16_t>(tables[t][vnt::boardjpeg::kZigzag[k]]);
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  coder.encoder.BeginField(out + kColourHeaderBytes, capacity - kColourHeaderBytes);
  coder.reader->StartField(field);
  // One field's macroblocks, counted from the frame's size: 720x480 gives 45 * 30 = 1350.
  // DecodeColour uses the same formula, and the two must agree because the count is not stored in
  // the record.
  const int mcus = (width_ / 16) * (height_ / 16);
  for (int i = 0; i < mcus; ++i) {
    if (!coder.reader->ReadMacroblock(coder.blocks)) return 0;
    coder.quantiser.TransformAndQuantise(coder.blocks);
    coder.encoder.EncodeMcu(coder.blocks);
  }
  // Flush comes before the overflow test and the byte count, so both cover what it writes.
  coder.encoder.Flush();
  if (coder.encoder.Overflowed()) return 0;
  return kColourHeaderBytes + coder.encoder.BytesWritten();
}

// Goes over the field a second time for its key samples: lines into alphaPlane, then the optional
// filter, then the record. It restarts the reader, so it can only run once the field's colour pass
// is over.
void VntdCompressorRGBT::EncodeAlphaField(Coder& coder, int field) {
  VntdPixelReader* reader = coder.reader.get();
  reader->StartField(field);
  const bool y16a = compression_ == kFourCCY16A;
  for (int line = 0; line < height_ / 2; ++line) {
    // The casts hold only while CreatePixelReader returns these classes for the two formats that
    // set alpha_.
    const std::uint8_t* src = y16a ? static_cast<VntdReaderY16A*>(reader)->NextAlphaLine()
                                   : static_cast<VntdReaderRGB32T*>(reader)->NextAlphaLine();
    std::uint8_t* to = coder.alphaPlane.data() + static_cast<std::size_t>(line) * width_;
    if (y16a) {
      // A 48-byte group holds 16 pixels, with their key samples in bytes 16 to 31; group 2, for
      // example, is read from byte 112.
      for (int g = 0; g < width_ / 16; ++g) std::memcpy(to + 16 * g, src + 48 * g + 16, 16);
    } else {
      for (int x = 0; x < width_; ++x) to[x] = src[4 * x + 3];
    }
  }
  std::uint8_t remap[256];
  // Identity map: without the filter each sample is coded as it stands.
  for (int v = 0; v < 256; ++v) remap[v] = static_cast<std::uint8_t>(v);
  // The filter changes the plane in place and fills remap. Its strength follows quality_, which
  // Compress therefore stores before it hands out a field.
  if (parameters_.filtrateAlpha)
    FiltrateAlphaPlane(coder.alphaPlane.data(), width_, height_ / 2, AlphaFilterFor(quality_), remap);
  coder.alphaRecord.clear();
  EncodeAlphaRecord(coder.alphaPlane.data(), width_, height_ / 2, remap, coder.alphaRecord, coder.alphaEntries);
}

// A frame is 4 bytes of magic and then records, each an 8-byte header (tag, size) and its data:
// colour of field 0, colour of field 1, then the two key records if there is a key channel.
// biSizeImage is the output's capacity on entry and the frame's size on success, so the caller has
// to set it again for each call.
LRESULT VntdCompressorRGBT::Compress(ICCOMPRESS* c) {
  if (!begun_ || c == nullptr || c->lpInput == nullptr || c->lpOutput == nullptr || c->lpbiOutput == nullptr)
    return ICERR_ERROR;
  if (c->dwQuality == static_cast<DWORD>(ICQUALITY_DEFAULT)) c->dwQuality = 8000;
  quality_ = c->dwQuality;
  const auto* input = static_cast<const std::uint8_t*>(c->lpInput);
  auto* out = static_cast<std::uint8_t*>(c->lpOutput);
  const std::size_t capacity = c->lpbiOutput->biSizeImage;
  // The magic and two record headers: 4 + 8 + 8.
  if (capacity < 20) return ICERR_ERROR;
  for (Coder& coder : coder_) {
    if (!coder.reader) continue;
    coder.reader->SetSource(input);
    coder.quantiser.SetQuality(c->dwQuality);
  }
  std::memcpy(out, kMagic, 4);
  std::size_t s0 = 0, s1 = 0;
  // With two threads each field's key record is made beside its colour, on
  // the same thread; the records go into the frame in the same order either way.
  const bool split = worker_.Running();
  if (split) {
    // Cleared before Hand, because from then on the worker's task writes it.
    secondSize_ = 0;
    worker_.Hand();
    // Field 0 goes straight to its final place. Field 1's place depends on s0, which is not known
    // yet, so it is coded into fieldBuffer_ and copied afterwards.
    s0 = EncodeColourField(coder_[0], 0, out + 12, capacity - 12);
    if (s0 != 0 && alpha_) EncodeAlphaField(coder_[0], 0);
    // The second field is read only once the thread is done with it.
    worker_.Finish();
    s1 = secondSize_;
    // s0 is at most capacity - 12, so the subtraction cannot wrap. With capacity 1000 and s0 600,
    // 388 bytes are left and s1 may be 380 at most.
    if (s0 == 0 || s1 == 0 || capacity - (12 + s0) < s1 + 8) return ICERR_ERROR;  // both fields or none
    std::memcpy(out + 20 + s0, fieldBuffer_.data(), s1);
  } else {
    s0 = EncodeColourField(coder_[0], 0, out + 12, capacity - 12);
    // Without this test capacity - (s0 + 20) could wrap to a huge size in the next call.
    if (s0 == 0 || capacity < s0 + 20) return ICERR_ERROR;
    s1 = EncodeColourField(coder_[0], 1, out + 20 + s0, capacity - (s0 + 20));
    if (s1 == 0) return ICERR_ERROR;
  }
  PutU32(out + 4, VntKindJpegField);
  PutU32(out + 8, static_cast<std::uint32_t>(s0));
  PutU32(out + 12 + s0, VntKindJpegField | kTagSecondField);
  PutU32(out + 16 + s0, static_cast<std::uint32_t>(s1));
  std::size_t size = 20 + s0 + s1;
  if (alpha_) {
    for (int field = 0; field < 2; ++field) {
      // A single coder has one alphaRecord, so each field's record is copied out before the next
      // one replaces it.
      if (!split) EncodeAlphaField(coder_[0], field);
      const std::vector<std::uint8_t>& record = coder_[split ? field : 0].alphaRecord;
      const std::size_t a = record.size();
      // The header's 8 bytes are tested first, which keeps the following subtraction from
      // wrapping.
      if (a == 0 || capacity < size + 8 || capacity - size - 8 < a) return ICERR_ERROR;
      std::memcpy(out + size + 8, record.data(), a);
      PutU32(out + size, VntKindRleAlpha | (field ? kTagSecondField : 0));
      PutU32(out + size + 4, static_cast<std::uint32_t>(a));
      size += 8 + a;
    }
  }
  c->lpbiOutput->biSizeImage = static_cast<DWORD>(size);
  if (c->lpckid) *c->lpckid = MAKEFOURCC('d', 'c', 0, 0);
  if (c->lpdwFlags) *c->lpdwFlags |= AVIIF_KEYFRAME | 0x02;  // key frame, two-character chunk id
  return ICERR_OK;
}

// ---- decompressor ----------------------------------------------------------

bool WalkVnttRecords(const std::uint8_t* frame, std::size_t size, std::vector<VntdDecompressorRGBT::Record>& out) {
  namespace bj = vnt::boardjpeg;
  // The entries hold pointers, not copies, so the frame must stay in place while they are used. A
  // frame with the magic but no usable record still gives true, with an empty list.
  out.clear();
  if (frame == nullptr || !bj::HasFrameMagic(frame, size)) return false;
  bj::RecordWalk walk(size);
  bj::FrameRecord r;
  // At most 8 records, none of them with its header in the frame's last 8 bytes;
  // a record past the frame ends the walk, what came before it is decoded.
  while (out.size() < 8 && walk.At() + 8 < size && walk.Next(frame, r)) out.push_back({r.tag, r.size, r.data});
  return true;
}

VntdDecompressorRGBT::~VntdDecompressorRGBT() { Release(); }

void VntdDecompressorRGBT::Release() {
  worker_.Stop();
  for (Decoder& d : decoder_) {
    d.writer.reset();
    d.alphaPlane = {};
  }
  begun_ = false;
}

bool VntdDecompressorRGBT::MakeDecoder(Decoder& d) {
  if (!d.decoder.BuildTables()) return false;
  // fastDct is compared with 1, so any other value, not just 0, turns it off.
  d.writer.reset(CreatePixelWriter(fourCC_, bitCount_, parameters_.fastDct == 1, options_.cpuFeatures));
  if (!d.writer || !d.writer->Begin(width_, height_, 0, 0)) {
    d.writer.reset();
    return false;
  }
  d.alphaPlane.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_ / 2));
  return true;
}

bool VntdDecompressorRGBT::Begin(const BITMAPINFOHEADER& output, const VntdEngineParameters& parameters) {
  Release();
  try {
    fourCC_ = output.biCompression;
    bitCount_ = output.biBitCount;
    width_ = output.biWidth;
    height_ = output.biHeight;
    parameters_ = parameters;
    if (!MakeDecoder(decoder_[0])) return false;
    // Failure here is not an error: Decompress asks worker_.Running() and otherwise gives both
    // fields to decoder_[0].
    if (options_.processors >= 2 && MakeDecoder(decoder_[1]))
      worker_.Start([this] {
        DecodeField(decoder_[1], alpha_[1], colour_[1]);
        return true;
      }, "VNTT worked thread exception\n");
    records_.reserve(8);  // WalkVnttRecords keeps at most 8
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
  begun_ = true;
  return true;
}

// The field comes from the tag, which Decompress sets even in an empty record, so a frame without
// a key still fills the right field as opaque.
void VntdDecompressorRGBT::DecodeAlpha(Decoder& d, const Record& alpha) {
  const int field = (alpha.tag & kTagSecondField) ? 1 : 0;
  if (!d.writer->TakesAlpha()) return;  // a key record is not read for an output without alpha
  if (alpha.data == nullptr) {
    d.writer->FillFieldOpaque(field);
    return;
  }
  d.writer->StartField(field);
  const std::size_t samples = d.alphaPlane.size();
  // The plane is reused from field to field; without this, old samples would show wherever a
  // record stops short.
  std::fill(d.alphaPlane.begin(), d.alphaPlane.end(), std::uint8_t{255});
  if ((alpha.tag & 0x7FFFFFFFu) == VntKindCompactKey) {
    // A short record's last value fills the rest of the field.
    vnt::boardjpeg::ExpandCompactKey(alpha.data, alpha.size, d.alphaPlane.data(), samples);
  } else {
    // A damaged record leaves what it decoded; the rest stays opaque.
    DecodeAlphaRecord(alpha.data, alpha.size, d.alphaPlane.data(), samples);
  }
  d.writer->WriteAlphaBytes(d.alphaPlane.data(), samples);
}

void VntdDecompressorRGBT::DecodeColour(Decoder& d, const Record& colour) {
  const int field = (colour.tag & kTagSecondField) ? 1 : 0;
  d.writer->StartField(field);
  if (colour.size < kColourHeaderBytes) return;
  std::uint16_t tables[2][64];
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 64; ++k) {
      // Skips each table's two-byte number: table 0 starts at byte 2, table 1 at 132, and the last
      // entry sits at 258, just inside the 260-byte header.
      const std::uint8_t* p = colour.data + 2 + 130 * t + 2 * k;
      tables[t][k] = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
  d.idct.LoadTables(tables[0], tables[1]);
  d.decoder.BeginField(colour.data + kColourHeaderBytes, colour.size - kColourHeaderBytes);
  const int mcus = (width_ / 16) * (height_ / 16);
  for (int i = 0; i < mcus; ++i) {
    d.decoder.DecodeMcu(d.blocks);
    d.idct.Transform(d.blocks);
    d.writer->WriteMacroblock(d.blocks, 0, 0, 0);
  }
}

void VntdDecompressorRGBT::DecodeField(Decoder& d, const Record& alpha, const Record& colour) {
  DecodeAlpha(d, alpha);
  DecodeColour(d, colour);
}

LRESULT VntdDecompressorRGBT::Decompress(ICDECOMPRESS* dc) {
  if (!begun_ || dc == nullptr) return ICERR_ERROR;
  // Such frames succeed with the output left untouched.
  if (dc->dwFlags & (ICDECOMPRESS_HURRYUP | ICDECOMPRESS_PREROLL)) return ICERR_OK;
  if (dc->lpbiInput == nullptr || dc->lpOutput == nullptr) return ICERR_BADFORMAT;
  if (!WalkVnttRecords(static_cast<const std::uint8_t*>(dc->lpInput), dc->lpbiInput->biSizeImage, records_))
    return ICERR_BADFORMAT;
  // At most two of each kind count, in the frame's order.
  Record colours[2], alphas[2];
  int colourCount = 0, alphaCount = 0;
  for (const Record& r : records_) {
    const std::uint32_t kind = r.tag & 0x7FFFFFFFu;
    // A colour record too short for its tables holds no picture: it counts as missing.
    if (kind == VntKindJpegField && r.size >= kColourHeaderBytes && colourCount < 2) colours[colourCount++] = r;
    if ((kind == VntKindCompactKey || kind == VntKindRleAlpha) && alphaCount < 2) alphas[alphaCount++] = r;
  }
  // Colour is required, a key is not: a field without one is made opaque.
  if (colourCount == 0) return ICERR_BADFORMAT;
  // Each field takes the record that names it; a lone record serves both.
  for (int field = 0; field < 2; ++field) {
    const std::uint32_t bit = field ? kTagSecondField : 0;
    // Takes the first record with the field's bit, else list[0] with the bit rewritten, because
    // decoding finds its field in the tag. A frame with only field 0's colour thus draws it into
    // field 1 too. An empty list leaves data null.
    auto pick = [bit](const Record* list, int count, Record& to) {
      to = Record{};
      for (int i = 0; i < count; ++i)
        if ((list[i].tag & kTagSecondField) == bit) {
          to = list[i];
          return;
        }
      if (count > 0) to = list[0];
      to.tag = (to.tag & ~kTagSecondField) | bit;
    };
    pick(colours, colourCount, colour_[field]);
    pick(alphas, alphaCount, alpha_[field]);
  }
  auto* out = static_cast<std::uint8_t*>(dc->lpOutput);
  if (worker_.Running()) {
    // The output pointer, colour_[1] and alpha_[1] must be in place before Hand, since the worker
    // may begin at once.
    decoder_[1].writer->SetOutput(out);
    worker_.Hand();
    decoder_[0].writer->SetOutput(out);
    DecodeField(decoder_[0], alpha_[0], colour_[0]);
    // The caller's records and output stay in use until the thread is done.
    worker_.Finish();
  } else {
    decoder_[0].writer->SetOutput(out);
    DecodeField(decoder_[0], alpha_[0], colour_[0]);
    DecodeField(decoder_[0], alpha_[1], colour_[1]);
  }
  return ICERR_OK;
}

}  // namespace vntd
