// The capture driver's own small library over the board's kernel driver: it
// opens the device once per process, sends every request as one record at the
// start of a fixed 25-word buffer, and keeps the board state the capture code
// needs (capabilities, input limits, the standard's geometry, the zoom).
#pragma once

#include <atomic>
#include <initializer_list>

#include "formats/vxd/vxd_grab.h"

namespace vantor::grab {

// Capability masks of input request 0.
extern LONG GRAB_GenCaps, GRAB_StdCaps, GRAB_TypCaps, GRAB_FmtCaps;
// Minimum, maximum and default of each input setting (standard, type, vtrc,
// prefilter, vcross, hue, saturation, brightness, contrast, vcory, vaper,
// vband, vnoise, gain lock).
extern LONG GRAB_Mins[VDC_INPUT_SETTINGS], GRAB_Maxs[VDC_INPUT_SETTINGS], GRAB_Defs[VDC_INPUT_SETTINGS];
// Geometry of the current standard, written by the kernel driver.
extern LONG Vxpos, Vypos, FrameW, FrameH, FrameF;
// The last capture geometry asked for.
extern LONG W, H, vflip_sign, Curr_Grab_mode, Curr_Both_fields;
// Written by the kernel driver at every zoom.
extern LONG GRAB_shot_size, GRAB_shots_number;
extern LONG VAutoGainEnable;
// Changed on the client's thread only; the timer ticks read it.
extern std::atomic<int> GRAB_SettingModeCnt;
extern LONG ShotNumber;

int open_vxd();
void close_vxd();
bool vxd_opened();
// Sends one record {group, words...}; -1 without an open device or when the
// driver refuses it, else the driver's answer word.
LONG call_vxd(DWORD group, std::initializer_list<vxd_word> words);

int GRAB_LibInit();
int GRAB_LibExit();
int GRAB_GrabInit();
void GRAB_GrabExit();
// The text of a library result; safe on any thread (the unknown-code text is
// built in a buffer of the calling thread).
const char* Grab_TranslateError(int code);

void GRAB_IncSettingMode();
void GRAB_DecSettingMode();

void GRAB_GetCaps(LONG* general, LONG* standards, LONG* types, LONG* formats);
void GRAB_GetDefs();
void GRAB_SetStandard(LONG standard);
void GRAB_SetNoOverlay();
void GRAB_GrabZoom(LONG width, LONG height, LONG format, LONG bothFields);
void GRAB_SetBothFields(LONG flag);
void GRAB_SetFilter(LONG value);
void GRAB_SetHue(LONG value);
void GRAB_SetSaturation(LONG value);
void GRAB_SetBrightness(LONG value);
void GRAB_SetContrast(LONG value);
void GRAB_SetType(LONG type);
void GRAB_SetGain(LONG autoGain, LONG gain);
LONG GRAB_GetStandard();
LONG GRAB_GetType();
LONG GRAB_GetHue();
LONG GRAB_GetSaturation();
LONG GRAB_GetBrightness();
LONG GRAB_GetContrast();
LONG GRAB_FrameW();

void GRAB_StartInMem();
void GRAB_StopInMem();
void GRAB_SetGrabShotsRate(LONG a, LONG b);
void GRAB_StartGrab();
void GRAB_StopGrab();
LONG GRAB_ReadData(LONG offset, LONG count, void* destination);
LONG GRAB_ReadDataExt(LONG offset, LONG lineBytes, LONG step, LONG lines, void* destination);
void GRAB_FreeFrame();
void GRAB_SetCurrFrame(Shot_Info* info);
LONG GRAB_Shots_In_Buffer(LONG* count);
LONG GRAB_GetShotNumber();
void GRAB_GetBufferParams(LONG* a, LONG* b);
void GRAB_set_jpeg_stream_param(LONG dataRate, LONG lowQuality, LONG quality);
void GRAB_get_jpeg_stream_param(LONG* dataRate, LONG* lowQuality, LONG* quality);

// Back to the values at load (tests).
void ResetGrabLibrary();

}  // namespace vantor::grab
