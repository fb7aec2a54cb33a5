/*
 * Offers an AVI file's chunk index through a COM interface. Open has the whole index built at once
 * and sorts its streams into a video and an audio list; the getters then answer from memory
 * without touching the file. Callers number streams within their kind, from 0, and the getters
 * share a few static helpers that check that number and copy the data out. Both lists point into
 * the stored index, so they are filled after it is in place and emptied before it is replaced.
 */
#include "VntPlayServer/media/avi_index_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "VntPlayServer/media/avi_index.h"
#include "platform/com/bstr.h"

namespace vps {
namespace {

constexpr FOURCC kVids = MAKEFOURCC('v', 'i', 'd', 's');
constexpr FOURCC kAuds = MAKEFOURCC('a', 'u', 'd', 's');

// Reference counted: it deletes itself on the last Release, so it must live on the heap.
class AviIndexReader final : public vantor::com::DispatchWithoutTypeInfo<IAviIndexReader> {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, IID_IAviIndexReader)) {
      *ppv = static_cast<IAviIndexReader*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Increment(); }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = refs_.Decrement();
    // The count is kept in a local because refs_ is gone after the delete.
    if (n == 0) delete this;
    return n;
  }

  STDMETHODIMP Open(BSTR file_name) override {
    // Comes first, so that a failed Open leaves the reader empty rather than still showing the
    // previous file.
    Close();
    if (!file_name) return E_INVALIDARG;
    AviIndex index;
    const HRESULT hr = IndexAviFile(vantor::com::Utf8FromBstr(file_name), &index);
    if (FAILED(hr)) return hr;
    index_ = std::move(index);
    // Runs over index_, not the local that was moved from, since the pointers taken here must last
    // until Close. Streams of other types are left out of both lists.
    for (const AviStreamIndex& s : index_.streams) {
      if (s.type == kVids) video_.push_back(&s);
      if (s.type == kAuds) audio_.push_back(&s);
    }
    return S_OK;
  }
  STDMETHODIMP Close() override {
    // The pointer lists go first, as resetting the index destroys the streams they point to.
    video_.clear();
    audio_.clear();
    index_ = AviIndex{};
    return S_OK;
  }
  STDMETHODIMP GetVideoStreamCount(LONG* count) override { return Count(video_, count); }
  STDMETHODIMP GetAudioStreamCount(LONG* count) override { return Count(audio_, count); }

  STDMETHODIMP GetVideoStreamHeader(LONG stream, BYTE* buffer, LONG size, LONG* written, LONG* format_size,
                                    LONG* file_stream) override {
    const AviStreamIndex* s = Find(video_, stream);
    if (!s) return E_INVALIDARG;
    // The number within the file can differ from the one asked for: in a file with audio first and
    // video second, video stream 0 is file stream 1.
    if (file_stream) *file_stream = s->number;
    return Header(*s, buffer, size, written, format_size);
  }
  STDMETHODIMP GetAudioStreamHeader(LONG stream, BYTE* buffer, LONG size, LONG* written, LONG* format_size) override {
    const AviStreamIndex* s = Find(audio_, stream);
    return s ? Header(*s, buffer, size, written, format_size) : E_INVALIDARG;
  }
  STDMETHODIMP GetVideoFrameCount(LONG stream, LONG* count) override { return Chunks(video_, stream, count); }
  STDMETHODIMP GetAudioChunkCount(LONG stream, LONG* count) override { return Chunks(audio_, stream, count); }
  STDMETHODIMP GetVideoFramePosition(LONG stream, LONG frame, LONG* high, ULONG* low, ULONG* size) override {
    return Position(video_, stream, frame, high, low, size);
  }
  STDMETHODIMP GetAudioChunkPosition(LONG stream, LONG chunk, LONG* high, ULONG* low, ULONG* size) override {
    return Position(audio_, stream, chunk, high, low, size);
  }
  STDMETHODIMP GetVideoFormat(LONG stream, BYTE* buffer, LONG size, LONG* written) override {
    return Format(video_, stream, buffer, size, written);
  }
  STDMETHODIMP GetAudioFormat(LONG stream, BYTE* buffer, LONG size, LONG* written) override {
    return Format(audio_, stream, buffer, size, written);
  }

 private:
  using Streams = std::vector<const AviStreamIndex*>;

  static const AviStreamIndex* Find(const Streams& streams, LONG stream) {
    // The sign is tested before the cast, which would turn -1 into a huge number. Before Open the
    // lists are empty, so every number is refused.
    if (stream < 0 || static_cast<std::size_t>(stream) >= streams.size()) return nullptr;
    return streams[static_cast<std::size_t>(stream)];
  }
  static HRESULT Count(const Streams& streams, LONG* count) {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(streams.size());
    return S_OK;
  }
  static HRESULT Copy(const std::vector<BYTE>& from, BYTE* buffer, LONG size, LONG* written) {
    // A null buffer is allowed with size 0; that call succeeds and reports 0 bytes written.
    if (size < 0 || (!buffer && size > 0)) return E_INVALIDARG;
    // A small buffer gets the beginning of the data and still S_OK: 56 bytes into a buffer of 40
    // copy 40, and written says 40.
    const std::size_t n = std::min(from.size(), static_cast<std::size_t>(size));
    if (n) std::memcpy(buffer, from.data(), n);
    if (written) *written = static_cast<LONG>(n);
    return S_OK;
  }
  static HRESULT Header(const AviStreamIndex& s, BYTE* buffer, LONG size, LONG* written, LONG* format_size) {
    // Gives the full format size, so a caller can allocate the buffer before asking for the
    // format.
    if (format_size) *format_size = static_cast<LONG>(s.format.size());
    return Copy(s.header, buffer, size, written);
  }
  static HRESULT Format(const Streams& streams, LONG stream, BYTE* buffer, LONG size, LONG* written) {
    const AviStreamIndex* s = Find(streams, stream);
    return s ? Copy(s->format, buffer, size, written) : E_INVALIDARG;
  }
  static HRESULT Chunks(const Streams& streams, LONG stream, LONG* count) {
    const AviStreamIndex* s = Find(streams, stream);
    if (!s) return E_INVALIDARG;
    if (!count) return E_POINTER;
    // The counts are bounded by the file (8 bytes a chunk), so they fit.
    *count = static_cast<LONG>(std::min<std::size_t>(s->chunks.size(), 0x7FFFFFFF));
    return S_OK;
  }
  static HRESULT Position(const Streams& streams, LONG stream, LONG chunk, LONG* high, ULONG* low, ULONG* size) {
    const AviStreamIndex* s = Find(streams, stream);
    if (!s || chunk < 0 || static_cast<std::size_t>(chunk) >= s->chunks.size()) return E_INVALIDARG;
    const AviChunkEntry& e = s->chunks[static_cast<std::size_t>(chunk)];
    // The 64-bit position is split in two: 0x120000010 gives high 1 and low 0x20000010. A caller
    // that drops the high part goes wrong past 4 GiB.
    if (high) *high = static_cast<LONG>(e.position >> 32);
    if (low) *low = static_cast<ULONG>(e.position);
    if (size) *size = e.size;
    return S_OK;
  }

  vantor::com::RefCount refs_;
  AviIndex index_;
  // Point into index_.streams, so that vector must not grow or be replaced while they are filled.
  Streams video_;
  Streams audio_;
};

}  // namespace

HRESULT CreateAviIndexReader(IAviIndexReader** reader) {
  if (!reader) return E_POINTER;
  // The nothrow form makes a failed allocation return null, so it becomes an HRESULT and the
  // caller's pointer is null.
  auto* r = new (std::nothrow) AviIndexReader;
  *reader = r;
  if (!r) return E_OUTOFMEMORY;
  // This reference belongs to the caller, who gives it back with Release.
  r->AddRef();
  return S_OK;
}

}  // namespace vps
