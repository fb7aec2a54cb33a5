// Avrix type library AVRIXLib: the WriteAVI class and its interfaces, for
// clients that create the writer through COM.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

inline constexpr GUID LIBID_AVRIXLib = vantor::com::MakeGUID("{82CFFE93-1118-11D4-BC41-0000B4908D28}");
inline constexpr CLSID CLSID_WriteAVI = vantor::com::MakeGUID("{82CFFEA0-1118-11D4-BC41-0000B4908D28}");
inline constexpr IID IID_IWriteAVI = vantor::com::MakeGUID("{82CFFE9F-1118-11D4-BC41-0000B4908D28}");
inline constexpr IID IID_IWriteAVI2 = vantor::com::MakeGUID("{8DF0AFB2-B177-48F1-9FF1-183D79F87B4B}");

// "IWriteAVI Interface"
struct IWriteAVI : IUnknown {
  // "method Init creates AVI-file"
  STDMETHOD(Init)(BSTR file_name, BYTE* avi_header, UINT size) PURE;  // slot 3
  // "method CreateVideoStream creates video stream in AVI-file"
  STDMETHOD(CreateVideoStream)(BYTE* stream_header, UINT size_sh, BYTE* format_info, UINT size_fi,
                               BYTE* format_infoex, UINT size_fiex) PURE;  // slot 4
  // "method CreateAudioStream creates audio stream in AVI-file"
  STDMETHOD(CreateAudioStream)(BYTE* stream_header, UINT size_sh, BYTE* format_info, UINT size_fi) PURE;  // 5
  // "method WriteVideoChunk writes video frame in AVI-file"
  STDMETHOD(WriteVideoChunk)(BYTE* chunk_buff, UINT size) PURE;  // slot 6
  // "method WriteAudioChunk writes audio chunk in AVI-file"
  STDMETHOD(WriteAudioChunk)(BYTE* chunk_buff, UINT size) PURE;  // slot 7
  // "method Close writes tables of indexes in AVI-file and closes file"
  STDMETHOD(Close)() PURE;  // slot 8
};

// "IWriteAVI2 Interface"
struct IWriteAVI2 : IWriteAVI {
  // "method WriteVideoChunk2 writes video frame in AVI-file"
  STDMETHOD(WriteVideoChunk2)(BYTE* chunk_buff, UINT size, UINT notKeyFrame) PURE;  // slot 9
  // "method InitMBSTR"
  STDMETHOD(InitMBSTR)(char* file_name, LONG name_size, BYTE* avi_header, UINT size) PURE;  // slot 10
  // "method EstimateFileSize"
  STDMETHOD(EstimateFileSize)(ULONG ulDataSize, ULONG ulChunkCount, ULONG* pHiSize, ULONG* pLowSize) PURE;  // 11
};

// Dispatch identifiers of the type library.
enum AvrixDispId : LONG {
  DISPID_AVRIX_Init = 1,
  DISPID_AVRIX_CreateVideoStream = 2,
  DISPID_AVRIX_CreateAudioStream = 3,
  DISPID_AVRIX_WriteVideoChunk = 4,
  DISPID_AVRIX_WriteAudioChunk = 5,
  DISPID_AVRIX_Close = 6,
  DISPID_AVRIX_WriteVideoChunk2 = 7,
  DISPID_AVRIX_InitMBSTR = 0x60020000,
  DISPID_AVRIX_EstimateFileSize = 0x60020001,
};
