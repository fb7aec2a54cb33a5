// Processor-dispatched memory copy and fills. Each table slot starts at its
// resolver, which picks the variant for the processor class on first use.
#pragma once

#include <cstddef>

#include "platform/win/types.h"

// Copies `bytes` between areas that must not overlap.
void FastMemCopy(void* destination, const void* source, size_t bytes);
void FastMemFill(void* destination, size_t bytes, BYTE value);
void FastMemFill16(void* destination, size_t count, WORD value);
void FastMemFill32(void* destination, size_t count, DWORD value);
void FastMemZero(void* destination, size_t bytes);

namespace fastmem {

using CopyFn = void (*)(void*, const void*, size_t);
using FillFn = void (*)(void*, size_t, BYTE);
using Fill16Fn = void (*)(void*, size_t, WORD);
using Fill32Fn = void (*)(void*, size_t, DWORD);

// The variants, for tests and benchmarks that run each one by name.
void CopyPlain(void*, const void*, size_t);
void CopyMmx(void*, const void*, size_t);
void CopySse(void*, const void*, size_t);
void CopySse2(void*, const void*, size_t);
void CopyAmd(void*, const void*, size_t);
void FillPlain(void*, size_t, BYTE);
void FillMmx(void*, size_t, BYTE);
void FillStreaming(void*, size_t, BYTE);
void Fill16Plain(void*, size_t, WORD);
void Fill16Mmx(void*, size_t, WORD);
void Fill16Streaming(void*, size_t, WORD);
void Fill32Plain(void*, size_t, DWORD);
void Fill32Mmx(void*, size_t, DWORD);
void Fill32Streaming(void*, size_t, DWORD);

// What a resolver installs for a processor class.
CopyFn CopyFor(DWORD cpuClass);
FillFn FillFor(DWORD cpuClass);
Fill16Fn Fill16For(DWORD cpuClass);
Fill32Fn Fill32For(DWORD cpuClass);

// What the table's slots hold now (a resolver until the first call).
CopyFn CurrentCopy();
bool IsResolved();
// Puts the resolvers back, so that the next calls choose afresh (tests).
void ResetTable();

}  // namespace fastmem
