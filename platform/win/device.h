// Emulated devices: CreateFileA("\\.\NAME") opens a device object from the
// provider registered for NAME (case-insensitive), and DeviceIoControl sends it
// requests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/file.h"
#include "platform/win/types.h"

BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);

constexpr DWORD CTL_CODE(DWORD deviceType, DWORD function, DWORD method, DWORD access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
inline constexpr DWORD METHOD_BUFFERED = 0;
inline constexpr DWORD METHOD_IN_DIRECT = 1;
inline constexpr DWORD METHOD_OUT_DIRECT = 2;
inline constexpr DWORD METHOD_NEITHER = 3;
inline constexpr DWORD FILE_ANY_ACCESS = 0;
inline constexpr DWORD FILE_READ_ACCESS = 1;
inline constexpr DWORD FILE_WRITE_ACCESS = 2;

namespace vantor::win {

// An open device. Control() answers one request: it fills at most outSize
// bytes of `out`, sets *returned and returns TRUE, or sets the last error and
// returns FALSE. It may run on several threads at once.
class Device : public StreamObject {
 public:
  virtual BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) = 0;
};

// Makes a device for an open of `name` (as the caller spelt it) with the
// desired access. Returning nullptr fails the open with the last error the
// factory set (ERROR_FILE_NOT_FOUND if none).
using DeviceFactory = std::function<std::shared_ptr<Device>(const std::string& name, DWORD access)>;

// Registers (or replaces) the provider of a device name; false for an empty
// name or factory.
bool RegisterDeviceProvider(const std::string& name, DeviceFactory factory);
bool UnregisterDeviceProvider(const std::string& name);

// Called, in order of addition, when a device name has no provider; a loader
// may register one (e.g. by loading an emulator library) and return true, and
// the lookup is then tried again.
using DeviceProviderLoader = std::function<bool(const std::string& name)>;
void AddDeviceProviderLoader(DeviceProviderLoader loader);

// Absolute folders an emulator library is looked for in, as a real board's
// driver is present for every program of the machine: the platform layer's
// own folder, the program's folder, then the entries of VANTOR_LIBDIR. Never
// the current folder or a search path.
std::vector<std::string> EmulatorFolders();

// The handle for an open of "\\.\name" (INVALID_HANDLE_VALUE on failure).
HANDLE OpenDevice(const std::string& name, DWORD access);

}  // namespace vantor::win
