// Basic types of the Windows platform's binary interface, with their Windows
// widths (LONG and ULONG are 32-bit), result codes and the Win32 error numbers
// the system reports. Pointer-sized types follow the 64-bit ABI.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using INT = int;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = char16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORDLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using PDWORD_PTR = DWORD_PTR*;
using SIZE_T = std::size_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using FOURCC = DWORD;
using ATOM = WORD;
using COLORREF = DWORD;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPBOOL = BOOL*;

using HANDLE = void*;
// The tag structs are only declared here, which makes HWND, HINSTANCE and HKEY distinct pointer
// types: passing one for another does not compile. HANDLE is a plain void*, so each of them
// converts to it silently, but the way back needs a cast.
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using HDRVR = HANDLE;
using HIC = HANDLE;
using HGLOBAL = HANDLE;
using HDC = HANDLE;
using HPALETTE = HANDLE;

// A platform where these widths differ must fail to build, since records such as FILETIME and
// LARGE_INTEGER depend on 32-bit halves.
static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(BOOL) == 4, "Windows widths");
// Message parameters often carry pointers, so both must hold one without loss.
static_assert(sizeof(LPARAM) == sizeof(void*) && sizeof(WPARAM) == sizeof(void*), "pointer-sized words");

#ifndef TRUE
// The guards keep a definition that another header made first.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
// C linkage keeps the exported name unmangled, so it can be looked up by its plain name.
#define STDAPI extern "C" HRESULT
#define STDAPI_(type) extern "C" type

// This is const and not constexpr because a reinterpret_cast is not allowed in a constant
// expression. The value has all bits set and so differs from nullptr; a test for null does not
// catch it.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
// Has the same bits as WAIT_FAILED, but this one is a timeout passed in and the other a result
// handed back.
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
// By Win32 convention the terminating NUL is counted, which leaves 259 characters for the path
// itself.
inline constexpr int MAX_PATH = 260;

// The parameter is pointer-sized so that a WPARAM or LPARAM can be passed whole.
// LOWORD(0x12345678) is 0x5678.
constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
// Takes bits 16 to 31 and drops those above, so a 64-bit value loses its upper half.
// HIWORD(0x12345678) is 0x1234.
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(std::uintptr_t v) { return static_cast<BYTE>(v & 0xFF); }
// This is the second lowest byte, not the topmost one of a wider value: HIBYTE(0x12345678) is
// 0x56.
constexpr BYTE HIBYTE(std::uintptr_t v) { return static_cast<BYTE>((v >> 8) & 0xFF); }
// The high word is widened to DWORD before the shift, because a WORD promotes to signed int and
// 0x8000 or more would reach its sign bit. MAKELONG(0x5678, 0x1234) is 0x12345678.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
// The low byte comes first: MAKEWORD(0x34, 0x12) is 0x1234.
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }
// The first character lands in the lowest byte, so the code reads in order in little-endian
// memory: 'R','I','F','F' gives 0x46464952. Each char passes through BYTE first, since a negative
// char would otherwise sign-extend over the bytes above it.
constexpr FOURCC MAKEFOURCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}
#define mmioFOURCC(a, b, c, d) MAKEFOURCC(a, b, c, d)

// ---- HRESULT ----------------------------------------------------------------
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// Only the sign bit decides, so S_FALSE (1) counts as success. Code that must tell it from S_OK
// has to compare the value itself.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Severity is bit 31, the facility starts at bit 16 and the code fills the low 16 bits:
// MAKE_HRESULT(1, 7, 5) is 0x80070005, the value of E_ACCESSDENIED. Only the code is masked, so
// sev must be 0 or 1 and fac must stay below 0x8000 to keep out of the severity bit.
constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code) {
  return static_cast<HRESULT>((static_cast<DWORD>(sev) << 31) | (static_cast<DWORD>(fac) << 16) | (code & 0xFFFF));
}
constexpr unsigned FACILITY_WIN32 = 7;
constexpr unsigned FACILITY_ITF = 4;
// Zero stays S_OK, and a value with the top bit set is taken for an HRESULT already and passes
// unchanged, so applying this twice does no harm. ERROR_FILE_NOT_FOUND (2) becomes 0x80070002.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) {
  return static_cast<HRESULT>(e) <= 0 ? static_cast<HRESULT>(e)
                                      : static_cast<HRESULT>((e & 0xFFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
// Gets the Win32 number back from a wrapped error: 0x80070057 gives 0x57, which is
// ERROR_INVALID_PARAMETER (87). The facility is lost, so check it first where other facilities can
// occur.
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFF; }
// The 13-bit mask leaves out the severity bit: 0x80070057 gives 7, FACILITY_WIN32.
constexpr DWORD HRESULT_FACILITY(HRESULT hr) { return (static_cast<DWORD>(hr) >> 16) & 0x1FFF; }

// Literals such as 0x80004001 do not fit a positive 32-bit int. The step through DWORD fixes the
// bit pattern, and the second cast makes it the negative number that FAILED tests for.
#define VANTOR_HR(x) static_cast<HRESULT>(static_cast<DWORD>(x))
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = VANTOR_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = VANTOR_HR(0x80004002);
inline constexpr HRESULT E_POINTER = VANTOR_HR(0x80004003);
inline constexpr HRESULT E_ABORT = VANTOR_HR(0x80004004);
inline constexpr HRESULT E_FAIL = VANTOR_HR(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = VANTOR_HR(0x8000FFFF);
// This and the next three equal HRESULT_FROM_WIN32 of 5, 6, 14 and 87. Out of memory matches
// ERROR_OUTOFMEMORY (14), not ERROR_NOT_ENOUGH_MEMORY (8).
inline constexpr HRESULT E_ACCESSDENIED = VANTOR_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = VANTOR_HR(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = VANTOR_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = VANTOR_HR(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = VANTOR_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = VANTOR_HR(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = VANTOR_HR(0x80040154);
inline constexpr HRESULT REGDB_E_READREGDB = VANTOR_HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = VANTOR_HR(0x80040151);
inline constexpr HRESULT SELFREG_E_CLASS = VANTOR_HR(0x80040201);
inline constexpr HRESULT CO_E_NOTINITIALIZED = VANTOR_HR(0x800401F0);
inline constexpr HRESULT CO_E_DLLNOTFOUND = VANTOR_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = VANTOR_HR(0x800401F9);
inline constexpr HRESULT CO_E_CLASSSTRING = VANTOR_HR(0x800401F3);
inline constexpr HRESULT RPC_E_CHANGED_MODE = VANTOR_HR(0x80010106);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = VANTOR_HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = VANTOR_HR(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = VANTOR_HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = VANTOR_HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = VANTOR_HR(0x80020006);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = VANTOR_HR(0x8002000E);
inline constexpr HRESULT DISP_E_OVERFLOW = VANTOR_HR(0x8002000A);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = VANTOR_HR(0x8002802B);
// The low words are Win32 numbers (2, and 0x70 = 112 for the full medium), but the facility is 3,
// so these differ from what HRESULT_FROM_WIN32 makes of the same errors.
inline constexpr HRESULT STG_E_FILENOTFOUND = VANTOR_HR(0x80030002);
inline constexpr HRESULT STG_E_MEDIUMFULL = VANTOR_HR(0x80030070);

// ---- Win32 error codes ------------------------------------------------------
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_INVALID_ACCESS = 12;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_CRC = 23;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_OPEN_FAILED = 110;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_MORE_DATA = 234;
// Serves both as a wait result and as an error number, and is distinct from ERROR_TIMEOUT (1460).
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_BADDB = 1009;
inline constexpr DWORD ERROR_BADKEY = 1010;
inline constexpr DWORD ERROR_CANTOPEN = 1011;
inline constexpr DWORD ERROR_CANTREAD = 1012;
inline constexpr DWORD ERROR_CANTWRITE = 1013;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_DATATYPE_MISMATCH = 1629;
inline constexpr DWORD ERROR_UNSUPPORTED_TYPE = 1630;

// ---- More Win32 error codes -------------------------------------------------
inline constexpr DWORD ERROR_INVALID_DRIVE = 15;
inline constexpr DWORD ERROR_CURRENT_DIRECTORY = 16;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_BAD_LENGTH = 24;
inline constexpr DWORD ERROR_SEEK = 25;
inline constexpr DWORD ERROR_BAD_NETPATH = 53;
inline constexpr DWORD ERROR_DEV_NOT_EXIST = 55;
inline constexpr DWORD ERROR_CHILD_NOT_COMPLETE = 129;
inline constexpr DWORD ERROR_NOT_LOCKED = 158;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
inline constexpr DWORD ERROR_PIPE_BUSY = 231;
inline constexpr DWORD ERROR_NO_DATA = 232;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
inline constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
inline constexpr DWORD ERROR_ARITHMETIC_OVERFLOW = 534;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_PROCESS_ABORTED = 1067;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_IO_DEVICE = 1117;
inline constexpr DWORD ERROR_TOO_MANY_LINKS = 1142;
inline constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
inline constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;
inline constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

// ---- Wait results -----------------------------------------------------------
inline constexpr DWORD WAIT_OBJECT_0 = 0;
// The index of the object is added to this base, as it is to WAIT_OBJECT_0. With at most 64
// objects the results span 0 to 63 and 0x80 to 0xBF, which stays clear of WAIT_IO_COMPLETION
// (0xC0).
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
// Shares the number 259 with ERROR_NO_MORE_ITEMS. A thread that ends with 259 as its exit code
// cannot be told from a running one by that code alone.
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// ---- Common records ---------------------------------------------------------
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The halves overlay QuadPart, and the order LowPart, HighPart matches a little-endian machine.
// HighPart is signed and carries the sign: -1 reads as LowPart 0xFFFFFFFF and HighPart -1. The
// unnamed struct and `u` are two spellings of the same storage.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

// Same overlay as LARGE_INTEGER, but with an unsigned HighPart, so the top bit is part of the
// magnitude.
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
  // Two DWORDs need only 4-byte alignment, so join them by shifting instead of reading the record
  // through a 64-bit pointer.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;
using PFILETIME = FILETIME*;

struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

// By Win32 convention right and bottom lie just outside the area, so the width is right - left.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  // The two DWORDs form one 64-bit file position: 0x100000010 is OffsetHigh 1 and Offset 0x10.
  // Pointer shares their storage, so writing it overwrites the position.
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;
