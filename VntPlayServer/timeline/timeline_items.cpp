#include "VntPlayServer/timeline/timeline_items.h"

#include <cstring>

namespace vnt::timeline {

namespace {

constexpr LONG kEmptyFrameKind = 11;

// The empty-frame word at the next frame.
HRESULT EmptyFrameBlock(FifoPlayer& player) {
  BYTE* at = nullptr;
  HRESULT hr = player.WaitRoom(4, &at);
  if (hr != S_OK) return hr;
  const std::uint32_t one = 1;
  std::memcpy(at, &one, sizeof one);
  return player.AddData(player.NextFrame(), 0, kEmptyFrameKind, 4);
}

// End marks for frames first .. first + frames - 1: the picture written stands for them.
HRESULT EndMarks(FifoPlayer& player, LONG first, LONG frames) {
  for (LONG i = 0; i < frames; ++i) {
    BYTE* at = nullptr;
    HRESULT hr = player.WaitRoom(4, &at);
    if (hr == S_OK) hr = player.EndFrame(first + i);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

// Writes one picture's blocks between BeginWrite and EndWrite (its several
// blocks of one frame stay together), then the end marks.
template <class Put>
HRESULT FillPicture(FifoPlayer& player, LONG first, LONG frames, LONG size, Put put) {
  BYTE* at = nullptr;
  HRESULT hr = player.WaitRoom(size, &at);
  if (hr != S_OK) return hr;
  hr = player.BeginWrite();
  if (hr != S_OK) return hr;
  hr = put(at);
  player.EndWrite();
  if (FAILED(hr)) return hr;
  return EndMarks(player, first, frames);
}

}  // namespace

HRESULT AdvanceFrames(FifoPlayer& player, LONG until) {
  HRESULT hr = EmptyFrameBlock(player);
  if (hr != S_OK) return hr;
  while (player.NextFrame() < until) {
    BYTE* at = nullptr;
    hr = player.WaitRoom(4, &at);
    if (hr == S_OK) hr = player.EndFrame(player.NextFrame());
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT EmptyTimelineItem::Fill(FifoPlayer& player, LONG first, double) {
  for (LONG i = 0; i < frames; ++i) {
    HRESULT hr = EmptyFrameBlock(player);
    if (hr == S_OK) hr = player.EndFrame(first + i);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT ImageTimelineItem::Fill(FifoPlayer& player, LONG first, double) {
  vantor::com::ComPtr<IVntPlayYCrCbImageData> data;
  LONG size = 0;
  if (!picture_ || FAILED(picture_.As(IID_IVntPlayYCrCbImageData, data)) ||
      FAILED(data->GetBufferSize(static_cast<VntPlayDataType>(kinds), &size)))
    return E_UNEXPECTED;
  return FillPicture(player, first, frames, size, [&](BYTE* at) {
    return data->PutImageDataToFifo(static_cast<VntPlayDataType>(kinds), static_cast<VntPlayShowType>(banks),
                                    player.Fifo(), first, at, size);
  });
}

HRESULT JpegTimelineItem::Fill(FifoPlayer& player, LONG first, double) {
  vantor::com::ComPtr<IVntPlayJPEGImageData> data;
  LONG size = 0;
  if (!picture_ || FAILED(picture_.As(IID_IVntPlayJPEGImageData, data)) ||
      FAILED(data->GetBufferSize(static_cast<VntPlayDataType>(kinds), &size)))
    return E_UNEXPECTED;
  return FillPicture(player, first, frames, size, [&](BYTE* at) {
    return data->PutImageDataToFifo(static_cast<VntPlayDataType>(kinds), player.Fifo(), first, at, size);
  });
}

}  // namespace vnt::timeline
