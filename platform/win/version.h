// Version blocks of programs and modules, compiled in with the CMake function
// vantor_version_block() (platform/win/version.cmake) and read back from the
// file, as Windows reads a version resource.
//
// VerQueryValueA understands "\\" (VS_FIXEDFILEINFO), "\\VarFileInfo\\Translation"
// (pairs of WORD language and code page) and
// "\\StringFileInfo\\040904E4\\Name" (names and table matched
// case-insensitively). The block's layout is this platform's own; only these
// calls read it.
#pragma once

#include <string>
#include <vector>

#include "platform/win/types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BDu;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000u;
inline constexpr DWORD VS_FFI_FILEFLAGSMASK = 0x0000003Fu;
inline constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004u;
inline constexpr DWORD VFT_UNKNOWN = 0;
inline constexpr DWORD VFT_APP = 1;
inline constexpr DWORD VFT_DLL = 2;
inline constexpr DWORD VFT_DRV = 3;
inline constexpr DWORD VFT2_DRV_INSTALLABLE = 8;

// lpdwHandle (may be nullptr) receives 0. 0 on failure: ERROR_FILE_NOT_FOUND,
// or ERROR_RESOURCE_TYPE_NOT_FOUND for a file without a version block.
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// *lplpBuffer points into pBlock; *puLen is the size of the fixed record or
// the translation array in bytes, or of a string in characters with its
// terminator.
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen);

namespace vantor::win {

// The version block of a program or module file (a path, or a Windows module
// name resolved as LoadLibraryA would); false with the last error set.
bool ReadVersionBlock(const std::string& file, std::vector<BYTE>& block);

}  // namespace vantor::win
