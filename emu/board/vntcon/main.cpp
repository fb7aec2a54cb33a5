// VNTCON: the board console program. Started with "/HIDE" by the board
// interface library when the board is not initialised yet; it starts the
// board and sets the ready bit in the board's user bits, which the board
// keeps for every later process. Exit code 0 when the board is ready.
// "/GPI line [ON|OFF]" pulses (or holds, or releases) GPI input line 1-16 on
// the board of every program that has it open; exit code 0 when one took it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "emu/board/outside_gpi.h"
#include "formats/vxd/vxd_request.h"
#include "platform/win/device.h"
#include "platform/win/handle.h"

namespace {

bool Send(HANDLE device, std::initializer_list<vxd_word> words) {
  vxd_word record[VXD_REQUEST_MAX_WORDS] = {};
  std::size_t n = 0;
  for (vxd_word w : words) record[n++] = w;
  DWORD out = 0, returned = 0;
  return DeviceIoControl(device, IOCTL_VXD_REQUEST, record, static_cast<DWORD>(n * sizeof(vxd_word)), &out,
                         sizeof out, &returned, nullptr) != FALSE;
}

constexpr char kGpiUsage[] = "VNTCON /GPI line [ON|OFF]   pulse GPI input line 1-16 (ON holds it, OFF releases it)\n";

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: VNTCON [/HIDE]   initialises the board and marks it ready; /HIDE prints nothing\n"
               "       %s"
               "Exit code 0 when the board is ready (or a board took the GPI line).\n",
               kGpiUsage);
}

// "/GPI line [ON|OFF]" from argv[at]: the exit code.
int DriveGpi(int argc, char** argv, int at) {
  char* end = nullptr;
  const long line = at + 1 < argc ? std::strtol(argv[at + 1], &end, 10) : 0;
  auto drive = vantor::emu::OutsideGpi::Pulse;
  bool ok = at + 1 < argc && *argv[at + 1] && *end == 0 && line >= 1 && line <= VDC_GPI_LINES && argc <= at + 3;
  if (ok && at + 2 < argc) {
    if (strcasecmp(argv[at + 2], "ON") == 0)
      drive = vantor::emu::OutsideGpi::On;
    else if (strcasecmp(argv[at + 2], "OFF") == 0)
      drive = vantor::emu::OutsideGpi::Off;
    else
      ok = false;
  }
  if (!ok) {
    std::fprintf(stderr, "VNTCON: usage: %s", kGpiUsage);
    return 2;
  }
  if (vantor::emu::DriveOutsideGpi(static_cast<int>(line - 1), drive) == 0) {
    std::fprintf(stderr, "VNTCON: no program has the board open with GPI line %ld as an input\n", line);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool hidden = false;
  for (int i = 1; i < argc; ++i) {
    if (strcasecmp(argv[i], "/GPI") == 0) return DriveGpi(argc, argv, i);
    if (std::strcmp(argv[i], "/HIDE") == 0 || std::strcmp(argv[i], "/hide") == 0) {
      hidden = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
               std::strcmp(argv[i], "/?") == 0) {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "VNTCON: unknown option %s\n", argv[i]);
      Usage(stderr);
      return 2;
    }
  }
  HANDLE device = CreateFileA("\\\\.\\vantor", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    if (!hidden) std::fprintf(stderr, "VNTCON: the board's driver is not present\n");
    return 1;
  }
  LONG status = -1;
  const bool ok = Send(device, {VXD_STATUS, vxd_address(&status)}) && status == 0 && Send(device, {VXD_CORE, 7}) &&
                  Send(device, {VXD_CORE, 13, vxd_value(static_cast<LONG>(VDC_USER_BIT_READY))});
  CloseHandle(device);
  if (!ok && !hidden) std::fprintf(stderr, "VNTCON: the board could not be initialised\n");
  if (ok && !hidden) std::printf("VNTCON: board initialised\n");
  return ok ? 0 : 1;
}
