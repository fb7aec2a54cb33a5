/*
 * Runs whole frames through the codec. Begin checks the formats and builds the buffers, records,
 * stream object, transform and converter; each frame call then sets a row range, and RunRows walks
 * it one 16x16 macroblock at a time. With a running helper the picture is cut at a row: the lower
 * part has its own record and its own writer or reader, while converter_ and transform_ are shared
 * by both threads. What the helper reads must therefore be set before Hand, and Finish must return
 * before its results are used. After a failed Begin, frame calls answer kFrameError.
 */
#include "codecs/MPEG2/engine/frame_engines.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "codecs/MPEG2/convert/converters.h"
#include "codecs/MPEG2/engine/engine_heap.h"
#include "codecs/common/cpu_class.h"
#include "codecs/common/fast_mem.h"

namespace kvif {
namespace {

// A negative class asks the processor; any other value is taken as given.
int ResolveClass(int cpuClass) { return cpuClass >= 0 ? cpuClass : static_cast<int>(GetCpuClass()); }

// Width and height of a frame format, or false when they are not whole
// macroblocks within the engines' bounds.
bool FrameSize(const BITMAPINFOHEADER* f, int* w, int* h) {
  if (!f) return false;
  const long width = f->biWidth;
  const long height = std::labs(static_cast<long>(f->biHeight));
  // 1920x1088 passes but 1920x1080 does not, since 1080 % 16 is 8. Only the magnitude of the
  // height counts here, so top-down frames pass too.
  if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide || width % 16 || height % 16)
    return false;
  *w = static_cast<int>(width);
  *h = static_cast<int>(height);
  return true;
}

// Moves p up by 0 to 4095 bytes, which the extra 4096 bytes in both work buffers allow for. The
// outer mask keeps an aligned pointer in place: an address ending in 0x010 moves by 4080, one
// ending in 0x000 by 0.
std::uint8_t* Align4096(std::uint8_t* p) {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  return p + ((4096 - (a & 4095)) & 4095);
}

// RGB rows lie bottom-up unless the height is negative; packed YCbCr is top-down.
bool IsBottomUp(const BITMAPINFOHEADER& f) { return f.biCompression == BI_RGB && f.biHeight > 0; }

// Adds no padding. DIB rows are rounded up to 4 bytes, but FrameSize admits only widths that are
// multiples of 16, so these rows already are: 16 pixels at 24 bits take 48 bytes.
std::size_t RowBytes(const BITMAPINFOHEADER& f) {
  return static_cast<std::size_t>(f.biBitCount / 8) * static_cast<std::size_t>(f.biWidth);
}

}  // namespace

void ShiftFrameLines(std::uint8_t* dst, const std::uint8_t* src, std::size_t rowBytes, int rows, bool bottomUp,
                     bool up) {
  auto memRow = [&](int line) { return static_cast<std::size_t>(bottomUp ? rows - 1 - line : line); };
  for (int line = 0; line < rows; ++line) {
    const int from = up ? (line + 1) % rows : (line + rows - 1) % rows;
    FastMemCopy(dst + memRow(line) * rowBytes, src + memRow(from) * rowBytes, rowBytes);
  }
}

// ---------------------------------------------------------------------------
// Compression

CFrameCompressor::CFrameCompressor() = default;
CFrameCompressor::~CFrameCompressor() { Release(); }

void CFrameCompressor::Release() {
  // The helper stops first, because its job uses record2_, writer2_, the transform and the
  // converter, all released below.
  helper_.Stop();
  EngineFree(work_);
  // copy_ and secondArea_ point into work_, so they are cleared but not freed themselves.
  work_ = copy_ = secondArea_ = nullptr;
  secondCapacity_ = 0;
  FreeMacroBlockRecord(&record_);
  FreeMacroBlockRecord(&record2_);
  EngineDelete(writer_);
  EngineDelete(writer2_);
  EngineDelete(transform_);
  EngineDelete(converter_);
  writer_ = writer2_ = nullptr;
  transform_ = nullptr;
  converter_ = nullptr;
  width_ = height_ = 0;
}

bool CFrameCompressor::Begin(const BITMAPINFOHEADER* output, const BITMAPINFOHEADER* input, EngineOptions options) {
  Release();
  int w = 0, h = 0, ow = 0, oh = 0;
  if (!FrameSize(input, &w, &h) || !FrameSize(output, &ow, &oh) || ow != w || oh != h) return false;
  // Packed YCbCr frames are top-down by definition; a negative height there is
  // not a layout this codec knows.
  if (input->biCompression != BI_RGB && input->biHeight < 0) return false;
  const int cpuClass = ResolveClass(options.cpuClass);

  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // Per pixel, 4 bytes for the shifted copy and 2 for the second stream, plus 4096 for alignment.
  // At 720x576 (414720 pixels) that is 2492416 bytes, and the second area is the last 829440, from
  // offset 1662976. The copy starts at most 4095 bytes in, so at up to 4 bytes a pixel it ends
  // before that.
  const std::size_t workBytes = pixels * 6 + 4096;
  work_ = static_cast<std::uint8_t*>(EngineAlloc(workBytes));
  if (!work_) return false;
  copy_ = Align4096(work_);
  secondCapacity_ = pixels * 2;
  secondArea_ = work_ + workBytes - secondCapacity_;

  if (!InitMacroBlockRecord(&record_, RecordSide::Compression)) return Release(), false;
  writer_ = EngineNew<StreamWriter>();
  if (!writer_ || !writer_->Init(w, h)) return Release(), false;
  transform_ = EngineNew<CMacroBlockCompressor>();
  if (!transform_ || !transform_->Init(cpuClass)) return Release(), false;
  if (input->biCompression != BI_RGB) {
    auto* c = EngineNew<CYuvInputConverter>();
    // Stored before InitFor, so that Release also destroys a converter whose set-up failed.
    converter_ = c;
    if (!c || !c->InitFor(input, static_cast<DWORD>(cpuClass))) return Release(), false;
  } else {
    auto* c = EngineNew<CRgbInputConverter>();
    converter_ = c;
    if (!c || !c->InitFor(input, static_cast<DWORD>(cpuClass))) return Release(), false;
  }
  input_ = *input;
  width_ = w;
  height_ = h;

  // The second thread is a speed-up only: any failure leaves the engine with one.
  if (vantor::codecs::WantSecondThread(options.threads) && InitMacroBlockRecord(&record2_, RecordSide::Compression)) {
    // If this writer cannot be made or set up, the helper is not started. CodeOnce goes by
    // helper_.Running(), not by writer2_, which may exist without being usable.
    writer2_ = EngineNew<StreamWriter>();
    if (writer2_ && writer2_->Init(w, h)) helper_.Start([this] { return RunRows(&record2_, writer2_); });
  }
  return true;
}

// Codes the rows from rowCounter up to, but not including, rowEnd; the caller sets both. Two
// threads may be in here at once, each with its own record and writer.
bool CFrameCompressor::RunRows(MacroBlockRecord* record, StreamWriter* writer) {
  for (int row = record->rowCounter; row < record->rowEnd; ++row) {
    record->rowCounter = row;
    for (int col = 0; col < record->columnsPerRow; ++col) {
      record->columnCounter = col;
      record->picture.frameDct = 0;  // the converters deliver field arrangement
      if (!converter_->ConvertMacroBlock(record)) return false;
      transform_->Compress(record);
      writer->WriteMacroBlock(record);
      // Checked after each macroblock, so that a pass which has outgrown its area ends early and
      // can be repeated at a coarser scale.
      if (writer->Overflowed()) return false;
    }
  }
  return true;
}

bool CFrameCompressor::CodeOnce(std::uint8_t* out, std::size_t capacity, const std::uint8_t* in, int scaleCode,
                                std::size_t* size) {
  // Output, scale and headers are set anew on each pass, so a retry starts the stream over at out.
  writer_->SetOutput(out, capacity);
  writer_->SetScaleCode(scaleCode);
  writer_->WriteHeaders(&record_);
  converter_->SetFrame(in);
  const int cols = width_ / 16, rows = height_ / 16;
  record_.columnsPerRow = cols;
  record_.rowCounter = 0;
  bool ok;
  if (helper_.Running()) {
    // WriteHeaders is called with record_ only, so record2_ takes its picture values from there,
    // after that call.
    record2_.picture = record_.picture;
    record2_.blockCount = record_.blockCount;
    record2_.columnsPerRow = cols;
    // The lower part gets its own area, because its place behind the upper part is known only when
    // that is finished. The calling thread then codes rows 0 to split - 1, and the second record
    // covers split to rows - 1.
    writer2_->SetOutput(secondArea_, secondCapacity_);
    const int split = writer2_->TakeOver(*writer_);
    record_.rowEnd = split;
    record2_.rowCounter = split;
    record2_.rowEnd = rows;
    helper_.Hand();
    ok = RunRows(&record_, writer_);
    // Called even when the upper rows failed, because the helper may still be using record2_ and
    // writer2_.
    const bool secondOk = helper_.Finish();
    writer2_->WriteSequenceEnd();
    // The streams are joined only when both parts are whole. An overflow of the second area also
    // fails the pass, even if out had room left.
    ok = ok && secondOk && !writer2_->Overflowed() && writer_->Append(*writer2_);
  } else {
    record_.rowEnd = rows;
    ok = RunRows(&record_, writer_);
    writer_->WriteSequenceEnd();
  }
  *size = writer_->Size();
  return ok && !writer_->Overflowed();
}

long CFrameCompressor::CompressFrame(BITMAPINFOHEADER* output, void* outputBits, const BITMAPINFOHEADER* input,
                                     const void* inputBits, std::uint32_t* flags, long quality, bool swapFields,
                                     std::size_t outputCapacity) {
  if (!writer_ || !output || !outputBits || !inputBits) return kFrameError;
  // A null input skips this check, and the frame is taken to have the format given to Begin.
  // Heights are compared with their sign, because the row order was fixed there as well.
  if (input && (input->biWidth != input_.biWidth || input->biHeight != input_.biHeight ||
                input->biBitCount != input_.biBitCount || input->biCompression != input_.biCompression))
    return kFrameBadFormat;
  const auto* in = static_cast<const std::uint8_t*>(inputBits);
  if (swapFields) {
    // Done once, before the loop, so that every retry reads the same shifted copy.
    ShiftFrameLines(copy_, in, RowBytes(input_), height_, IsBottomUp(input_), true);
    in = copy_;
  }
  const std::size_t capacity =
      outputCapacity ? outputCapacity : static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3;
  int code = ScaleCodeForQuality(quality);
  std::size_t size = 0;
  // A picture too big for the buffer is coded again, coarser, until it fits.
  while (!CodeOnce(static_cast<std::uint8_t*>(outputBits), capacity, in, code, &size)) {
    if (code >= 31) {
      lastScaleCode_ = 0;
      output->biSizeImage = 0;
      return kFrameError;
    }
    // Doubling keeps the number of passes small: 3 goes to 6, 12, 24 and then 31, as 48 is capped.
    // A failure at 31 ends the loop above.
    code = code * 2 > 31 ? 31 : code * 2;
  }
  lastScaleCode_ = code;
  output->biClrImportant = 0;
  output->biClrUsed = 0;
  output->biPlanes = 1;
  output->biSizeImage = static_cast<DWORD>(size);
  if (flags) *flags |= kKeyFrameFlag;
  return kFrameOk;
}

// ---------------------------------------------------------------------------
// Decompression

CFrameDecompressor::CFrameDecompressor() = default;
CFrameDecompressor::~CFrameDecompressor() { Release(); }

void CFrameDecompressor::Release() {
  // Stopped before anything is freed, as the helper's job works on record2_, reader2_, the
  // transform and the converter.
  helper_.Stop();
  EngineFree(work_);
  work_ = copy_ = nullptr;
  FreeMacroBlockRecord(&record_);
  FreeMacroBlockRecord(&record2_);
  EngineDelete(reader_);
  EngineDelete(reader2_);
  EngineDelete(transform_);
  EngineDelete(converter_);
  reader_ = reader2_ = nullptr;
  transform_ = nullptr;
  converter_ = nullptr;
  width_ = height_ = 0;
}

bool CFrameDecompressor::Begin(const BITMAPINFOHEADER* output, const BITMAPINFOHEADER* input, EngineOptions options) {
  Release();
  int w = 0, h = 0, iw = 0, ih = 0;
  if (!FrameSize(output, &w, &h) || !FrameSize(input, &iw, &ih) || iw != w || ih != h) return false;
  // Kept because DecompressFrame chooses the kernels again for each picture.
  cpuClass_ = ResolveClass(options.cpuClass);
  // Room for one frame at up to 4 bytes a pixel, plus alignment. No second area is needed, since
  // both threads write different rows of the same bitmap.
  const std::size_t workBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4 + 4096;
  work_ = static_cast<std::uint8_t*>(EngineAlloc(workBytes));
  if (!work_) return false;
  copy_ = Align4096(work_);
  if (!InitMacroBlockRecord(&record_, RecordSide::Decompression)) return Release(), false;
  reader_ = EngineNew<StreamReader>();
  if (!reader_ || !reader_->Init()) return Release(), false;
  reader_->SetRasterOutput(true);
  transform_ = EngineNew<CMacroBlockDecompressor>();
  if (!transform_ || !transform_->Init(cpuClass_)) return Release(), false;
  // DecompressFrame casts converter_ back to its class by this same test on output_, so the two
  // must stay in step. InitFor gets no record here, as no picture has been read yet.
  if (output->biCompression != BI_RGB) {
    auto* c = EngineNew<CYuvOutputConverter>();
    converter_ = c;
    if (!c || !c->InitFor(output, nullptr, static_cast<DWORD>(cpuClass_))) return Release(), false;
  } else {
    auto* c = EngineNew<CRgbOutputConverter>();
    converter_ = c;
    if (!c || !c->InitFor(output, nullptr, static_cast<DWORD>(cpuClass_))) return Release(), false;
  }
  output_ = *output;
  width_ = w;
  height_ = h;

  if (vantor::codecs::WantSecondThread(options.threads) && InitMacroBlockRecord(&record2_, RecordSide::Decompression)) {
    reader2_ = EngineNew<StreamReader>();
    if (reader2_) reader2_->SetRasterOutput(true);
    if (reader2_ && reader2_->Init()) helper_.Start([this] { return RunRows(&record2_, reader2_); });
  }
  return true;
}

// Takes its row range as the compressor's RunRows does. It stops at the first macroblock that
// fails, with the earlier ones already in the bitmap.
bool CFrameDecompressor::RunRows(MacroBlockRecord* record, StreamReader* reader) {
  for (int row = record->rowCounter; row < record->rowEnd; ++row) {
    record->rowCounter = row;
    for (int col = 0; col < record->columnsPerRow; ++col) {
      record->columnCounter = col;
      if (reader->ReadMacroBlock(record) != ReadStatus::Ok) return false;
      transform_->Decompress(record);
      if (!converter_->ConvertMacroBlock(record)) return false;
    }
  }
  return true;
}

long CFrameDecompressor::DecompressFrame(const BITMAPINFOHEADER* input, const void* inputBits,
                                         BITMAPINFOHEADER* output, void* outputBits, bool swapFields) {
  if (!reader_ || !input || !output || !outputBits) return kFrameError;
  // Tested before inputBits, so an empty frame may come with a null pointer.
  if (input->biSizeImage == 0) return kFrameOk;
  if (!inputBits) return kFrameError;
  if (output->biWidth != output_.biWidth || output->biHeight != output_.biHeight ||
      output->biBitCount != output_.biBitCount || output->biCompression != output_.biCompression)
    return kFrameBadFormat;

  reader_->SetInput(static_cast<const std::uint8_t*>(inputBits), input->biSizeImage);
  switch (reader_->BeginPicture(&record_)) {
    case ReadStatus::Ok:
      break;
    case ReadStatus::Unsupported:
      return kFrameBadFormat;
    case ReadStatus::Corrupt:
      return kFrameError;
  }
  const int cols = width_ / 16, rows = height_ / 16;
  // The picture must cover the bitmap exactly: no row is left unwritten and
  // none lies outside.
  if (reader_->MacroBlockColumns() != cols || reader_->MacroBlockRows() != rows) return kFrameBadFormat;
  // Kernels for this picture; a converter that cannot serve it fails the frame
  // before anything is written.
  const bool served = output_.biCompression != BI_RGB
                          ? static_cast<CYuvOutputConverter*>(converter_)->InitFor(output, &record_, static_cast<DWORD>(cpuClass_))
                          : static_cast<CRgbOutputConverter*>(converter_)->InitFor(output, &record_, static_cast<DWORD>(cpuClass_));
  if (!served) return kFrameBadFormat;
  // The line shift cannot be done in place, so a swapped picture is decoded into copy_ first.
  std::uint8_t* target = swapFields ? copy_ : static_cast<std::uint8_t*>(outputBits);
  converter_->SetFrame(target);

  record_.columnsPerRow = cols;
  record_.rowCounter = 0;
  record_.rowEnd = rows;
  bool ok;
  int split = 0;
  // When the second reader cannot start midway, record_.rowEnd still covers all rows and the
  // calling thread decodes the whole picture.
  if (helper_.Running() && rows > 1 && reader2_->StartAtMiddle(*reader_, &split)) {
    record2_.picture = record_.picture;
    // The contents are copied, not the pointers, because each record keeps its tables in its own
    // allocation; 128 bytes are 64 entries of 16 bits.
    std::memcpy(record2_.lumaMatrix, record_.lumaMatrix, 128);
    std::memcpy(record2_.chromaMatrix, record_.chromaMatrix, 128);
    // No valid scale code equals 0xFFFF, so nothing cached for an earlier picture's matrices can
    // match.
    record2_.cachedScaleCode = 0xFFFF;
    record2_.blockCount = record_.blockCount;
    record2_.columnsPerRow = cols;
    record2_.rowCounter = split;
    record2_.rowEnd = rows;
    record_.rowEnd = split;
    helper_.Hand();
    ok = RunRows(&record_, reader_);
    // Finish stands left of the && so that it runs even when the upper rows failed.
    ok = helper_.Finish() && ok;
  } else {
    ok = RunRows(&record_, reader_);
  }
  // Undoes the compressor's upward shift. It runs after a failed decode too, so that rows read
  // before the damage still reach the caller.
  if (swapFields) ShiftFrameLines(static_cast<std::uint8_t*>(outputBits), copy_, RowBytes(output_), height_,
                                  IsBottomUp(output_), false);
  output->biClrImportant = 0;
  output->biClrUsed = 0;
  output->biPlanes = 1;
  output->biSize = 40;
  return ok ? kFrameOk : kFrameError;
}

}  // namespace kvif
