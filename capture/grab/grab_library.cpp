// The grab library: one device handle for the driver, one record per request.
#include "capture/grab/grab_library.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/gui/dialog.h"
#include "platform/win/device.h"
#include "platform/win/handle.h"
#include "platform/win/system.h"

namespace vantor::grab {

// Turns the capture driver's calls into requests to the kernel driver. Requests go through
// call_vxd, which packs a group and its parameters into one record; most results come back through
// addresses placed in that record. GRAB_LibInit must open and check the device first, and without
// a handle a request answers -1. The globals keep the last size, format and frame geometry, so
// that a change of standard can apply them again. GRAB_SettingModeCnt tells the timer ticks that
// settings are changing.
LONG GRAB_GenCaps = 0, GRAB_StdCaps = 0, GRAB_TypCaps = 0, GRAB_FmtCaps = 0;
LONG GRAB_Mins[VDC_INPUT_SETTINGS] = {}, GRAB_Maxs[VDC_INPUT_SETTINGS] = {}, GRAB_Defs[VDC_INPUT_SETTINGS] = {};
LONG Vxpos = 0, Vypos = 0, FrameW = 0, FrameH = 0, FrameF = 0;
// W and H hold the size asked for, not the one clamped to the frame. H stays positive and
// vflip_sign carries the direction.
LONG W = 96, H = 72, vflip_sign = 1, Curr_Grab_mode = GRAB_UYVY, Curr_Both_fields = 0;
LONG GRAB_shot_size = 0, GRAB_shots_number = 0;
LONG VAutoGainEnable = 1;
std::atomic<int> GRAB_SettingModeCnt{0};
LONG ShotNumber = 0;

namespace {

// The timer ticks send requests while the client's thread may be closing.
std::atomic<HANDLE> g_device{nullptr};
bool g_opened = false;

vxd_word A(const volatile void* p) { return vxd_address(p); }
vxd_word V(LONG v) { return vxd_value(v); }

}  // namespace

int open_vxd() {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  // The Windows 95 family loads the VxD by its file name, and delete-on-close unloads it with the
  // handle. A failed version query takes the other path.
  const bool family95 = GetVersionExA(&v) && v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
  HANDLE h = family95 ? CreateFileA("\\\\.\\VANTOR.VXD", 0, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr)
                      : CreateFileA("\\\\.\\VANTOR", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    g_device = nullptr;
    return 0;
  }
  g_device = h;
  return 1;
}

void close_vxd() {
  // The exchange lets only one caller close the handle; requests that start later find null and
  // answer -1.
  HANDLE h = g_device.exchange(nullptr);
  if (h) CloseHandle(h);
}

bool vxd_opened() { return g_opened; }

LONG call_vxd(DWORD group, std::initializer_list<vxd_word> words) {
  HANDLE h = g_device.load();
  if (!h) return -1;
  // Zero-filled, so words not given reach the driver as 0. Words past the record's end are
  // dropped.
  std::array<vxd_word, kGrabRequestWords> record{};
  record[0] = group;
  std::size_t i = 1;
  for (vxd_word w : words)
    if (i < record.size()) record[i++] = w;
  DWORD answer = static_cast<DWORD>(-1), returned = 0;
  if (!DeviceIoControl(h, IOCTL_VXD_REQUEST, record.data(), static_cast<DWORD>(sizeof record), &answer, sizeof answer,
                       &returned, nullptr))
    return -1;
  return static_cast<LONG>(answer);
}

// Answers 0 on success, -2 when no device opens, -1 on a version mismatch, or else the status the
// driver reported. Each failure closes the handle again.
int GRAB_LibInit() {
  if (!open_vxd()) return -2;
  LONG version = 0;
  call_vxd(VXD_VERSION, {A(&version)});
  if (version != VDC_INTERFACE_VERSION) {
    close_vxd();
    return -1;
  }
  // Preset to -1, so a request that fails counts as an error and not as ready.
  LONG status = -1;
  call_vxd(VXD_STATUS, {A(&status)});
  if (status != 0) {
    close_vxd();
    return status;
  }
  status = -1;
  call_vxd(VXD_GRAB, {GRAB_INIT_STATUS, A(&status)});
  if (status != 0) {
    close_vxd();
    return status;
  }
  GRAB_GetDefs();
  GRAB_GetCaps(&GRAB_GenCaps, &GRAB_StdCaps, &GRAB_TypCaps, &GRAB_FmtCaps);
  g_opened = true;
  return 0;
}

int GRAB_LibExit() {
  if (g_opened) {
    call_vxd(VXD_GRAB, {GRAB_LIB_EXIT});
    close_vxd();
    g_opened = false;
  }
  return 0;
}

// Answers 1 on success and 0 on failure, unlike GRAB_LibInit, where 0 is success.
int GRAB_GrabInit() {
  const int code = GRAB_LibInit();
  if (code != 0) {
    MessageBoxA(nullptr, Grab_TranslateError(code), "GrabLib Init ERROR", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  GRAB_StopInMem();
  GRAB_SetNoOverlay();
  return 1;
}

// The stop requests go out before GRAB_LibExit, which closes the handle they need.
void GRAB_GrabExit() {
  GRAB_SetNoOverlay();
  GRAB_StopGrab();
  GRAB_StopInMem();
  GRAB_LibExit();
}

const char* Grab_TranslateError(int code) {
  switch (code) {
    case -2: return "Vantor Library: Library not inited/Can not find driver";
    case -1: return "Vantor Library: Different versions of Library and Kernel Driver";
    case 0: return "Vantor Library: All is OK!";
    case 1: return "Vantor Library: Card IRQ not detected/enabled";
    case 2: return "Vantor Library: Can not detect Card";
    case 3: return "Vantor Library: System Error";
    case 4: return "Vantor Library: Can not allocate Common Memory";
    case 5: return "Vantor Library: Processor must be Pentium Compatible";
    case 6: return "Vantor Library: Can not allocate Memory";
    case 7: return "Vantor Library: Can not allocate hardware resources";
    default: {
      // One buffer per thread, so that two threads never share the text.
      thread_local char text[64];
      // The text stays valid until the same thread asks for another unknown code.
      std::snprintf(text, sizeof text, "Vantor Library Unknown error # %d", code);
      return text;
    }
  }
}

// Settings calls nest, and only the outermost pair reaches the driver: GRAB_SetNoOverlay,
// GRAB_SetStandard and GRAB_GrabZoom take the count to 1, 2, 3 and back, with one enter and one
// leave. Each call needs its GRAB_DecSettingMode, since the timer ticks stay idle until the count
// is 0.
void GRAB_IncSettingMode() {
  if (GRAB_SettingModeCnt.fetch_add(1) == 0) call_vxd(VXD_GRAB, {GRAB_ENTER_SETTINGS});
}

void GRAB_DecSettingMode() {
  if (GRAB_SettingModeCnt.fetch_sub(1) == 1) call_vxd(VXD_GRAB, {GRAB_LEAVE_SETTINGS});
}

void GRAB_GetCaps(LONG* general, LONG* standards, LONG* types, LONG* formats) {
  call_vxd(VXD_INPUT, {0, A(general), A(standards), A(types), A(formats)});
}

void GRAB_GetDefs() { call_vxd(VXD_INPUT, {15, A(GRAB_Mins), A(GRAB_Maxs), A(GRAB_Defs)}); }

void GRAB_SetStandard(LONG standard) {
  GRAB_IncSettingMode();
  // Comes first because the driver fills in the position and frame size that the window request
  // and the zoom below use.
  call_vxd(VXD_INPUT, {1, V(standard), A(&Vxpos), A(&Vypos), A(&FrameW), A(&FrameH), A(&FrameF)});
  call_vxd(VXD_OUTPUT, {1, V(standard), A(&FrameW), A(&FrameH), A(&FrameF)});
  call_vxd(VXD_OUTPUT, {3, V(1)});
  call_vxd(VXD_GRAB, {GRAB_SET_WINDOW, V(Vxpos), V(Vypos), V(FrameW), V(FrameH)});
  // Applied again because the clamping depends on the new frame size; the sign keeps a flipped
  // picture flipped.
  GRAB_GrabZoom(W, vflip_sign * H, Curr_Grab_mode, Curr_Both_fields);
  GRAB_DecSettingMode();
}

void GRAB_SetNoOverlay() {
  GRAB_IncSettingMode();
  GRAB_SetStandard(GRAB_GetStandard());
  GRAB_DecSettingMode();
}

void GRAB_GrabZoom(LONG width, LONG height, LONG format, LONG bothFields) {
  GRAB_IncSettingMode();
  if (height < 0) {
    vflip_sign = -1;
    height = -height;
  } else {
    vflip_sign = 1;
  }
  Curr_Both_fields = bothFields;
  W = width;
  H = height;
  Curr_Grab_mode = format;
  // A picture taller than one field needs both fields, whatever was asked.
  const LONG both = FrameH < 2 * height ? 1 : bothFields;
  LONG lineBytes = 0;
  switch (format) {
    case GRAB_RGB32: lineBytes = width * 4; break;
    case GRAB_RGB24: lineBytes = width * 3; break;
    case GRAB_RGB16_DITHER: case GRAB_RGB16: case 4: case 5: case 9: case GRAB_UYVY: lineBytes = width * 2; break;
    case GRAB_GREY8: lineBytes = width; break;
    default: lineBytes = both; break;
  }
  // The line length follows the width asked for, before the clamp below: 800 pixels of GRAB_RGB24
  // give 2400 bytes even when FrameW is smaller, and -2400 when flipped.
  lineBytes *= vflip_sign;
  if (width > FrameW) width = FrameW;
  if (height > FrameH) height = FrameH;
  call_vxd(VXD_GRAB, {GRAB_ZOOM, V(width), V(height), V(lineBytes), V(both), V(format), 0, A(&GRAB_shot_size),
                      A(&GRAB_shots_number)});
  GRAB_DecSettingMode();
}

// The sign must be passed back: a plain positive height would set vflip_sign to 1 and lose the
// flip.
void GRAB_SetBothFields(LONG flag) { GRAB_GrabZoom(W, vflip_sign * H, Curr_Grab_mode, flag); }

void GRAB_SetFilter(LONG value) { call_vxd(VXD_INPUT, {4, V(value)}); }
void GRAB_SetHue(LONG value) { call_vxd(VXD_INPUT, {6, V(value)}); }
void GRAB_SetSaturation(LONG value) { call_vxd(VXD_INPUT, {7, V(value)}); }
void GRAB_SetBrightness(LONG value) { call_vxd(VXD_INPUT, {8, V(value)}); }
void GRAB_SetContrast(LONG value) { call_vxd(VXD_INPUT, {9, V(value)}); }

// The driver never switches the board's input type itself.
void GRAB_SetType(LONG) {}

void GRAB_SetGain(LONG autoGain, LONG) {
  VAutoGainEnable = autoGain;
  GRAB_SetType(GRAB_GetType());
}

namespace {
// Answers 0 when the request fails. Standard, hue, saturation, brightness and contrast are read
// with their setter's code plus 16, such as 6 and 22 for hue.
LONG GetInput(DWORD code) {
  LONG value = 0;
  call_vxd(VXD_INPUT, {code, A(&value)});
  return value;
}
}  // namespace

LONG GRAB_GetStandard() { return GetInput(17); }
LONG GRAB_GetType() { return GetInput(18); }
LONG GRAB_GetHue() { return GetInput(22); }
LONG GRAB_GetSaturation() { return GetInput(23); }
LONG GRAB_GetBrightness() { return GetInput(24); }
LONG GRAB_GetContrast() { return GetInput(25); }
LONG GRAB_FrameW() { return FrameW; }

void GRAB_StartInMem() { call_vxd(VXD_GRAB, {GRAB_START_IN_MEM}); }
void GRAB_StopInMem() { call_vxd(VXD_GRAB, {GRAB_STOP_IN_MEM}); }
void GRAB_SetGrabShotsRate(LONG a, LONG b) { call_vxd(VXD_GRAB, {GRAB_SHOTS_RATE, V(a), V(b)}); }
void GRAB_StartGrab() { call_vxd(VXD_GRAB, {GRAB_START}); }
void GRAB_StopGrab() { call_vxd(VXD_GRAB, {GRAB_STOP}); }

LONG GRAB_ReadData(LONG offset, LONG count, void* destination) {
  return call_vxd(VXD_GRAB, {GRAB_READ_DATA, V(offset), V(count), A(destination)});
}

// ReadFrameData turns a picture by passing the last line's offset and a negative step; it takes
// any answer but 0 as failure.
LONG GRAB_ReadDataExt(LONG offset, LONG lineBytes, LONG step, LONG lines, void* destination) {
  return call_vxd(VXD_GRAB, {GRAB_READ_DATA_EXT, V(offset), V(lineBytes), V(step), V(lines), A(destination)});
}

// Pairs with GRAB_SetCurrFrame: callers free a shot after using it, and skip this when shotNumber
// came back as -1.
void GRAB_FreeFrame() { call_vxd(VXD_GRAB, {GRAB_FREE_FRAME}); }

void GRAB_SetCurrFrame(Shot_Info* info) {
  // Without an answer from the board no shot is ready.
  info->shotNumber = -1;
  call_vxd(VXD_GRAB, {GRAB_SET_CURR_FRAME, A(info)});
}

// A failed request leaves the count at 0, which the ticks read as nothing ready.
LONG GRAB_Shots_In_Buffer(LONG* count) {
  *count = 0;
  return call_vxd(VXD_GRAB, {GRAB_SHOTS_IN_BUFFER, A(count)});
}

LONG GRAB_GetShotNumber() {
  // Advances before asking, so the number still moves on when the request fails; an answer
  // overwrites it.
  ShotNumber += 1;
  call_vxd(VXD_GRAB, {GRAB_GET_SHOT_NUMBER, A(&ShotNumber)});
  return ShotNumber;
}

void GRAB_GetBufferParams(LONG* a, LONG* b) { call_vxd(VXD_GRAB, {GRAB_BUFFER_PARAMS, A(a), A(b)}); }

void GRAB_set_jpeg_stream_param(LONG dataRate, LONG lowQuality, LONG quality) {
  call_vxd(VXD_GRAB, {GRAB_SET_JPEG_PARAMS, V(dataRate), V(lowQuality), V(quality)});
}

void GRAB_get_jpeg_stream_param(LONG* dataRate, LONG* lowQuality, LONG* quality) {
  call_vxd(VXD_GRAB, {GRAB_GET_JPEG_PARAMS, A(dataRate), A(lowQuality), A(quality)});
}

void ResetGrabLibrary() {
  GRAB_LibExit();
  // GRAB_LibExit closes the handle only after a complete GRAB_LibInit; this also closes one opened
  // by open_vxd alone.
  close_vxd();
  GRAB_GenCaps = GRAB_StdCaps = GRAB_TypCaps = GRAB_FmtCaps = 0;
  std::memset(GRAB_Mins, 0, sizeof GRAB_Mins);
  std::memset(GRAB_Maxs, 0, sizeof GRAB_Maxs);
  std::memset(GRAB_Defs, 0, sizeof GRAB_Defs);
  Vxpos = Vypos = FrameW = FrameH = FrameF = 0;
  W = 96, H = 72, vflip_sign = 1, Curr_Grab_mode = GRAB_UYVY, Curr_Both_fields = 0;
  GRAB_shot_size = GRAB_shots_number = 0;
  VAutoGainEnable = 1;
  // A count left above 0 would keep the timer ticks idle.
  GRAB_SettingModeCnt = 0;
  ShotNumber = 0;
}

}  // namespace vantor::grab
