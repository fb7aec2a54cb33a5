// The AVI index reader: a COM-shaped object (dual interface, slots 7-18) that
// indexes the video and audio streams of an AVI file for the movie. Streams
// are counted per kind: video stream 0 is the first "vids" stream of the
// file, audio stream 0 the first "auds" stream.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_AviIndexReader = vantor::com::MakeGUID("{568DF44F-DEAC-11D3-BBEE-0000B4908D28}");
inline constexpr IID IID_IAviIndexReader = vantor::com::MakeGUID("{3CB22126-3A53-4309-838D-1580A2339C8E}");

struct IAviIndexReader : IDispatch {
  // 7: indexes the file; 0 on success, else the failure as an HRESULT.
  STDMETHOD(Open)(BSTR file_name) PURE;
  // 8: forgets the file.
  STDMETHOD(Close)() PURE;
  // 9, 10: number of video / audio streams.
  STDMETHOD(GetVideoStreamCount)(LONG* count) PURE;
  STDMETHOD(GetAudioStreamCount)(LONG* count) PURE;
  // 11: the stream header ("strh") copied into buffer (at most size bytes),
  // the bytes copied, the size of the stream's format and the stream's
  // number in the file.
  STDMETHOD(GetVideoStreamHeader)(LONG stream, BYTE* buffer, LONG size, LONG* written, LONG* format_size,
                                  LONG* file_stream) PURE;
  // 12: as 11 for an audio stream.
  STDMETHOD(GetAudioStreamHeader)(LONG stream, BYTE* buffer, LONG size, LONG* written, LONG* format_size) PURE;
  // 13, 14: number of frames / chunks of a stream.
  STDMETHOD(GetVideoFrameCount)(LONG stream, LONG* count) PURE;
  STDMETHOD(GetAudioChunkCount)(LONG stream, LONG* count) PURE;
  // 15, 16: file position (high and low 32 bits) and size of one frame / chunk's data.
  STDMETHOD(GetVideoFramePosition)(LONG stream, LONG frame, LONG* position_high, ULONG* position_low,
                                   ULONG* size) PURE;
  STDMETHOD(GetAudioChunkPosition)(LONG stream, LONG chunk, LONG* position_high, ULONG* position_low,
                                   ULONG* size) PURE;
  // 17, 18: the stream's format ("strf") copied into buffer, at most size bytes.
  STDMETHOD(GetVideoFormat)(LONG stream, BYTE* buffer, LONG size, LONG* written) PURE;
  STDMETHOD(GetAudioFormat)(LONG stream, BYTE* buffer, LONG size, LONG* written) PURE;
};

namespace vps {

// A new reader with one reference (E_OUTOFMEMORY when it cannot be made).
HRESULT CreateAviIndexReader(IAviIndexReader** reader);

}  // namespace vps
