// Inside VntInter: the two device handles, the sending routines, the attach
// handshake and the seams by which tests replace the console program's start
// and the handshake's sleep.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "formats/vxd/vxd_request.h"

namespace vntinter {

// Starts a program by absolute path with the given argv (no shell, no search);
// true when it started. The process is not waited for.
using Launcher = std::function<bool(const std::string& program, const std::vector<std::string>& argv)>;
using Sleeper = std::function<void(DWORD milliseconds)>;

void SetLauncher(Launcher launcher);  // empty: the platform's process start
void SetSleeper(Sleeper sleeper);     // empty: the platform's Sleep

// The library's entry. Attach resets readiness and leaves the handshake to the
// first call into the library, so that loading never waits for the board;
// detach closes the device.
void ProcessAttach();
void ProcessDetach();

// Runs the attach handshake if it has not run since the last attach. Every
// export calls it first; calls from inside the handshake pass through.
void EnsureHandshake();
bool Ready();

// Where the board console program lives: beside this library.
std::string ConsoleProgramPath();

enum class Channel { Main, Second };
// Sends one record on a handle; the success flag. Leaves the outcome in the
// thread's last error (ERROR_SUCCESS, ERROR_DEVICE_NOT_CONNECTED or
// ERROR_GEN_FAILURE).
bool Send(Channel channel, const vxd_word* words, std::size_t count);
bool SendBytes(Channel channel, const void* record, LONG length);

LONG OpenDevice();
LONG CloseDevice();

}  // namespace vntinter
