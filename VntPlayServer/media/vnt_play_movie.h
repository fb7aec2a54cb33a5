// VntPlayMovie: one movie file indexed for playing (`IVntPlayMovie`, dual)
// and its indexes for the time-line data sources (`IVntPlayMovieData`).
#pragma once

#include "VntPlayServer/include/VntPlayServer.h"

inline constexpr IID IID_IVntPlayMovie = vantor::com::MakeGUID("{CC99862F-52D6-11D3-923D-0000B492A2F6}");
inline constexpr IID IID_IVntPlayMovieData = vantor::com::MakeGUID("{DF0B03F9-EB30-11D3-93FF-0000B492A2F6}");

// Data types of movies beside the picture kinds: a DV video stream, and the
// flag of an indexed audio stream.
inline constexpr int VntPlayDVMovie = 65537;
inline constexpr int VntPlayAudio = 4096;

struct IVntPlayMovie : IDispatch {
  STDMETHOD(OpenFile)(BSTR fileName) PURE;  // 7
  STDMETHOD(GetMovieInfo)(BSTR* fileName, VntPlayDataType* type, LONG* width, LONG* height, double* videoDuration,
                          double* frameRate, double* audioDuration, double* audioRate) PURE;  // 8
  STDMETHOD(GetFrameInfo)(double frameTime, ULONG* frameSize, ULONG* filePosition) PURE;  // 9
  STDMETHOD(CopyToJPEGImage)(IUnknown* image, double frameTime) PURE;                      // 10
  STDMETHOD(CopyToYCrCbImage)(IUnknown* image, double frameTime) PURE;                     // 11
};

struct IVntPlayMovieData : IUnknown {
  STDMETHOD(GetAudioFormatSize)(LONG* size) PURE;                                                   // 3
  STDMETHOD(GetAudioFormat)(BYTE* buffer, LONG size) PURE;                                          // 4
  STDMETHOD(GetAudioPosition)(double sampleTime, LONG* chunk, ULONG* offset) PURE;                  // 5
  STDMETHOD(GetAudioChunkPosition)(LONG chunk, ULONG* size, ULONG* low, LONG* high) PURE;           // 6
  STDMETHOD(GetVideoPosition)(double frameTime, ULONG* size, ULONG* low, LONG* high) PURE;          // 7
};

namespace vps {

// The class factory's creator for the module's class table.
HRESULT CreateVntPlayMovie(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace vps
