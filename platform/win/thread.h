// Threads with Windows handles: CreateThread, exit codes, priorities (best
// effort), thread and process ids.
#pragma once

#include "platform/win/handle.h"
#include "platform/win/types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
using PTHREAD_START_ROUTINE = LPTHREAD_START_ROUTINE;

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x00010000;

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

inline constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
inline constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
inline constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x00008000;
inline constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
inline constexpr DWORD REALTIME_PRIORITY_CLASS = 0x00000100;

// The thread runs lpStartAddress(lpParameter); its return value becomes the
// exit code and its handle is signalled. Closing the last handle of a running
// thread leaves it running; its resources go when it ends.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    LPDWORD lpThreadId);
// Only a thread created suspended can be resumed (or suspended again before it
// first runs); returns the previous suspend count or (DWORD)-1.
DWORD ResumeThread(HANDLE hThread);
DWORD SuspendThread(HANDLE hThread);
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
[[noreturn]] void ExitThread(DWORD dwExitCode);
// Not offered on this platform: fails with ERROR_NOT_SUPPORTED.
BOOL TerminateThread(HANDLE hThread, DWORD dwExitCode);

// The priority is remembered and applied as a nice value where the system
// permits it (raising needs privileges).
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
BOOL SetPriorityClass(HANDLE hProcess, DWORD dwPriorityClass);
DWORD GetPriorityClass(HANDLE hProcess);

// Thread-local slots: TLS_MINIMUM_AVAILABLE at least, each starting out
// nullptr in every thread.
inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
inline constexpr DWORD TLS_MINIMUM_AVAILABLE = 64;
DWORD TlsAlloc();
BOOL TlsFree(DWORD dwTlsIndex);
LPVOID TlsGetValue(DWORD dwTlsIndex);  // sets ERROR_SUCCESS on success, as callers check it
BOOL TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// The processor the calling thread runs on at this moment (0 when it cannot be told).
DWORD GetCurrentProcessorNumber();
// Limits the calling thread (GetCurrentThread() only) to the processors of the
// mask, one bit each for the first 64 (those above keep their setting), and
// answers the mask it had; 0, with the error set, when no processor of the
// mask may be used. A thread on a processor the mask leaves out moves before
// this returns.
DWORD_PTR SetThreadAffinityMask(HANDLE hThread, DWORD_PTR dwThreadAffinityMask);
DWORD GetThreadId(HANDLE hThread);
BOOL SwitchToThread();
