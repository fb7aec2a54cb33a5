/*
 * Writes pauses and still pictures into the board FIFO. Each fill first waits for room, then
 * writes its data and closes every frame it covers with an end mark, so the player's frame count
 * moves on by the item's length. A pause writes an empty-frame block for each frame, while a
 * picture is written once, at its first frame. Any result other than S_OK from the wait, including
 * the S_FALSE of a deactivated player, ends the fill and goes back to the caller.
 */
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
    // Only the room matters here; the address is not used, as EndFrame does the writing.
    HRESULT hr = player.WaitRoom(4, &at);
    if (hr == S_OK) hr = player.EndFrame(first + i);
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

// Sizes the picture's blocks through its data interface (E_UNEXPECTED when it
// cannot), writes them between BeginWrite and EndWrite (its several blocks of
// one frame stay together), then the end marks.
template <class Data, class Put>
HRESULT FillPicture(const vantor::com::ComPtr<IUnknown>& picture, REFIID iid, FifoPlayer& player, LONG first,
                    LONG frames, LONG kinds, Put put) {
  vantor::com::ComPtr<Data> data;
  LONG size = 0;
  // The size depends on the kinds asked for, so the same `kinds` must be used here and in the
  // write.
  if (!picture || FAILED(picture.As(iid, data)) || FAILED(data->GetBufferSize(static_cast<VntPlayDataType>(kinds), &size)))
    return E_UNEXPECTED;
  BYTE* at = nullptr;
  HRESULT hr = player.WaitRoom(size, &at);
  if (hr != S_OK) return hr;
  hr = player.BeginWrite();
  if (hr != S_OK) return hr;
  hr = put(data.Get(), at, size);
  // The write is closed before its result is looked at, so a failed picture does not leave it
  // open.
  player.EndWrite();
  if (FAILED(hr)) return hr;
  // With `first` at 100 and 50 frames, the picture lies at frame 100 and the marks close frames
  // 100 to 149.
  return EndMarks(player, first, frames);
}

}  // namespace

HRESULT EndMarksUpTo(FifoPlayer& player, LONG until) {
  // The next frame is read anew each time round, so the loop relies on EndFrame moving it on. If
  // it has already reached `until`, nothing is written.
  while (player.NextFrame() < until) {
    BYTE* at = nullptr;
    HRESULT hr = player.WaitRoom(4, &at);
    if (hr == S_OK) hr = player.EndFrame(player.NextFrame());
    if (hr != S_OK) return hr;
  }
  return S_OK;
}

HRESULT AdvanceFrames(FifoPlayer& player, LONG until) {
  const HRESULT hr = EmptyFrameBlock(player);
  return hr == S_OK ? EndMarksUpTo(player, until) : hr;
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
  return FillPicture<IVntPlayYCrCbImageData>(picture_, IID_IVntPlayYCrCbImageData, player, first, frames, kinds,
                                             [&](IVntPlayYCrCbImageData* data, BYTE* at, LONG size) {
                                               return data->PutImageDataToFifo(
                                                   static_cast<VntPlayDataType>(kinds),
                                                   static_cast<VntPlayShowType>(banks), player.Fifo(), first, at, size);
                                             });
}

HRESULT JpegTimelineItem::Fill(FifoPlayer& player, LONG first, double) {
  return FillPicture<IVntPlayJPEGImageData>(picture_, IID_IVntPlayJPEGImageData, player, first, frames, kinds,
                                            [&](IVntPlayJPEGImageData* data, BYTE* at, LONG size) {
                                              return data->PutImageDataToFifo(static_cast<VntPlayDataType>(kinds),
                                                                              player.Fifo(), first, at, size);
                                            });
}

}  // namespace vnt::timeline
