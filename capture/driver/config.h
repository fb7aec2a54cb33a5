// What the capture driver remembers and how a capture format is chosen: its
// section of "system.ini", the size list "vntdgrab.res" in the system folder,
// the format table, the first-open configuration, the destination format and
// palette the client gets and sets, and the tuner rule.
#pragma once

#include <functional>
#include <string>

#include "platform/vfw/bitmap.h"
#include "platform/vfw/capture.h"

namespace vantor::capture {

inline constexpr const char* kSection = "vntdgrab.drv";
inline constexpr const char* kSystemIni = "system.ini";
inline constexpr int kMaxSizes = 50;

// An entry of the size and format tables.
struct tag_combobox_entry {
  DWORD id;
  char text[20];
  LONG value[4];
};

extern WORD gwDestFormat, gwSizeIndex, gwBoth_fields, gwUYVY_VFlip, gwPrefilter, gwAutoGainEnable;
extern LONG gwGain;
extern bool gfEurope;
extern tag_combobox_entry* pSizeOptions;
extern int N_SizeOptions;
extern tag_combobox_entry gwSizeOptions_NTSC[kMaxSizes], gwSizeOptions_PAL_SECAM[kMaxSizes];
extern int N_SIZEOPTIONS_NTSC, N_SIZEOPTIONS_PAL_SECAM;
extern tag_combobox_entry gFormatOptions[7];
extern int N_FORMATOPTIONS;
extern BITMAPINFOHEADER biDest, biWant;
extern LONG gwWidth, gwHeight;
extern DWORD gwWidthBytesDest;
extern bool gfVFlip, gfNeed_VFlip, gfDrawDib, dither_on;
extern bool save_graber_setting;

// The palette in force: version, number of entries, then the entries (red,
// green, blue, flags), as a client reads it.
struct my_paletter {
  WORD version;
  WORD count;
  BYTE entries[256][4];
};
extern my_paletter palCurrent;

BOOL ConfigInit();
void ConfigGetSettings();
void ConfigPutSettings();
void save_settings();
void ConfigRemove();

int GetSizesInfo(tag_combobox_entry* table, int* count, const char* section);
const char* GetNextUValue(const char* text, LONG* value);
int find_format(LONG width, LONG height);
int find_scale(LONG scale);
int TestGetFirstAvalable(LONG mask, LONG wanted);

DWORD SetDestFormat(const BITMAPINFOHEADER* header, DWORD size);
// Why the last SetDestFormat refused its format, where it has more to say
// than DV_ERR_BADFORMAT (the driver's error text for it); empty otherwise.
const std::string& FormatRefusal();
DWORD GetDestFormat(BITMAPINFOHEADER* header, DWORD size);
DWORD GetDestPalette(void* palette, DWORD size);
void InitDestBIHeader(BITMAPINFOHEADER* header, int format, int sizeIndex);
// Entries of the palette in force, for DVM_PALETTE's size query.
int PaletteEntries();

void GRAB_MySetType(LONG type);
// The message that tells a running tuner program its input is no longer used.
inline constexpr UINT kTunerMessage = 0xFF55;
void SignalTunerProgram();
// The tuner program: a configured absolute path ("TunerProgram" in the
// driver's section; the system folder's "quilten.dll" by default).
std::string TunerProgramPath();
// Tests watch the tuner rule through these; empty restores the real actions.
void SetTunerActions(std::function<void(const std::string& path)> start, std::function<void()> signal);

// Back to the values at load (tests).
void ResetConfiguration();

}  // namespace vantor::capture
