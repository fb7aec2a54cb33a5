// CWriteAVI: the COM face of the segment writer. Every call runs under the
// object's lock; the writer's failures come back as HRESULTs.
#pragma once

#include <mutex>

#include "aviwriter/avi_writer.h"
#include "aviwriter/avrix.h"
#include "platform/com/server.h"

namespace avrix {

class CWriteAVI final : public IWriteAVI2 {
 public:
  // Creation through the class factory; `outer` aggregates the object.
  static HRESULT Create(vantor::com::ComModule& module, IUnknown* outer, REFIID riid, void** ppv);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return outer_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return outer_->Release(); }

  STDMETHODIMP Init(BSTR file_name, BYTE* avi_header, UINT size) override;
  STDMETHODIMP CreateVideoStream(BYTE* stream_header, UINT size_sh, BYTE* format_info, UINT size_fi,
                                 BYTE* format_infoex, UINT size_fiex) override;
  STDMETHODIMP CreateAudioStream(BYTE* stream_header, UINT size_sh, BYTE* format_info, UINT size_fi) override;
  STDMETHODIMP WriteVideoChunk(BYTE* chunk_buff, UINT size) override;
  STDMETHODIMP WriteAudioChunk(BYTE* chunk_buff, UINT size) override;
  STDMETHODIMP Close() override;
  STDMETHODIMP WriteVideoChunk2(BYTE* chunk_buff, UINT size, UINT notKeyFrame) override;
  STDMETHODIMP InitMBSTR(char* file_name, LONG name_size, BYTE* avi_header, UINT size) override;
  STDMETHODIMP EstimateFileSize(ULONG ulDataSize, ULONG ulChunkCount, ULONG* pHiSize, ULONG* pLowSize) override;

 private:
  // The non-delegating IUnknown that owns the object's identity.
  struct Inner final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    CWriteAVI* self = nullptr;
  };

  CWriteAVI(vantor::com::ComModule& module, IUnknown* outer);
  ~CWriteAVI();
  template <class Fn>
  HRESULT Locked(Fn&& fn);
  void CloseForMissingName();

  vantor::com::RefCount refs_;
  vantor::com::ModuleLock module_lock_;
  Inner inner_;
  IUnknown* outer_;
  std::mutex lock_;
  CAviWriter writer_;
};

// Largest segment of new writer objects; the environment variable
// VANTOR_AVRIX_SEGMENT_LIMIT lowers it so that tests see many segments.
std::uint64_t SegmentLimitFromEnvironment();

}  // namespace avrix
