// The audio mixer API: devices with destination lines, their source lines and
// the controls of each line, read and set through detail records. The records
// keep the byte-packed layout of the multimedia API (pointers pointer-sized).
// Devices come from providers (an emulator registers the board's mixer).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mm/driver_callback.h"
#include "platform/mm/mmsystem.h"

// The struct is only declared, so code using this header cannot look inside a handle. Each handle
// kind has its own struct, so the compiler rejects an HMIXER passed where an HMIXEROBJ is expected
// unless the caller casts.
struct HMIXER__;
using HMIXER = HMIXER__*;
using LPHMIXER = HMIXER*;
// Carries either an open handle or a plain device number cast to pointer form; the MIXER_OBJECTF_
// bits passed beside it say which. It must therefore be resolved through those flags and not
// dereferenced as it comes in.
struct HMIXEROBJ__;
using HMIXEROBJ = HMIXEROBJ__*;

// These lengths size the CHAR arrays in the packed records, so changing one shifts every later
// field and trips the size assertions below. They count the terminating zero: a short name has
// room for 15 characters.
inline constexpr UINT MIXER_SHORT_NAME_CHARS = 16;
inline constexpr UINT MIXER_LONG_NAME_CHARS = 64;
inline constexpr UINT MAXPNAMELEN = 32;

// Mixer errors start at 1024, which keeps them apart from the low-numbered general MMSYSERR codes
// that share the MMRESULT type.
inline constexpr MMRESULT MIXERR_BASE = 1024;
inline constexpr MMRESULT MIXERR_INVALLINE = MIXERR_BASE + 0;
inline constexpr MMRESULT MIXERR_INVALCONTROL = MIXERR_BASE + 1;
inline constexpr MMRESULT MIXERR_INVALVALUE = MIXERR_BASE + 2;

inline constexpr UINT MM_MIXM_LINE_CHANGE = 0x3D0;
inline constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;

// Which object an identifier names.
inline constexpr DWORD MIXER_OBJECTF_HANDLE = 0x80000000;
// Zero is a real choice here: a call that passes no object flag at all means a device number, not
// a handle.
inline constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000;
inline constexpr DWORD MIXER_OBJECTF_HMIXER = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER;
inline constexpr DWORD MIXER_OBJECTF_WAVEOUT = 0x10000000;
inline constexpr DWORD MIXER_OBJECTF_WAVEIN = 0x20000000;
inline constexpr DWORD MIXER_OBJECTF_TYPEMASK = 0xF0000000;

// Queries are consecutive numbers, not bits: 3 is COMPONENTTYPE, not SOURCE plus LINEID. Mask
// first, then compare for equality. They use the low four bits and the object kind the top four,
// so one DWORD carries both: 0x80000002 masked with 0x0000000F gives LINEID, and masked with
// 0xF0000000 gives an HMIXER handle.
inline constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0;
inline constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 1;
inline constexpr DWORD MIXER_GETLINEINFOF_LINEID = 2;
inline constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 3;
inline constexpr DWORD MIXER_GETLINEINFOF_TARGETTYPE = 4;
inline constexpr DWORD MIXER_GETLINEINFOF_QUERYMASK = 0x0000000F;

inline constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0;
inline constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 1;
inline constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 2;
inline constexpr DWORD MIXER_GETLINECONTROLSF_QUERYMASK = 0x0000000F;

inline constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0;
inline constexpr DWORD MIXER_GETCONTROLDETAILSF_LISTTEXT = 1;
inline constexpr DWORD MIXER_GETCONTROLDETAILSF_QUERYMASK = 0x0000000F;
inline constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0;
inline constexpr DWORD MIXER_SETCONTROLDETAILSF_CUSTOM = 1;
inline constexpr DWORD MIXER_SETCONTROLDETAILSF_QUERYMASK = 0x0000000F;

// Unlike the query numbers these are independent bits, so they combine: an active source line
// reads 0x80000001. Test them with a bitwise and.
inline constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x00000001;
inline constexpr DWORD MIXERLINE_LINEF_DISCONNECTED = 0x00008000;
inline constexpr DWORD MIXERLINE_LINEF_SOURCE = 0x80000000;

// Destination types count up from 0 and source types from 0x1000, so comparing with SRC_FIRST
// tells the two apart: 0x1003 is a source, 0x0004 a destination.
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_FIRST = 0x00000000;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = 0;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_DIGITAL = 1;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_LINE = 2;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_MONITOR = 3;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_HEADPHONES = 5;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_TELEPHONE = 6;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_VOICEIN = 8;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_FIRST = 0x00001000;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = 0x1000;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = 0x1001;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x1004;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE = 0x1006;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER = 0x1007;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = 0x1009;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100A;

inline constexpr DWORD MIXERLINE_TARGETTYPE_UNDEFINED = 0;
inline constexpr DWORD MIXERLINE_TARGETTYPE_WAVEOUT = 1;
inline constexpr DWORD MIXERLINE_TARGETTYPE_WAVEIN = 2;

inline constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001;
inline constexpr DWORD MIXERCONTROL_CONTROLF_MULTIPLE = 0x00000002;
inline constexpr DWORD MIXERCONTROL_CONTROLF_DISABLED = 0x80000000;

// A control type is built from fields: class in the top four bits, units in bits 16 to 23, and a
// number in the low bits that tells similar controls apart. VOLUME, 0x50030001, is class FADER,
// units UNSIGNED, number 1. Masking therefore lets code handle a whole family without listing its
// members.
inline constexpr DWORD MIXERCONTROL_CT_CLASS_MASK = 0xF0000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_METER = 0x10000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_SWITCH = 0x20000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_FADER = 0x50000000;
inline constexpr DWORD MIXERCONTROL_CT_CLASS_LIST = 0x70000000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_MASK = 0x00FF0000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_BOOLEAN = 0x00010000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_SIGNED = 0x00020000;
inline constexpr DWORD MIXERCONTROL_CT_UNITS_UNSIGNED = 0x00030000;

inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_PEAKMETER = 0x10020001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_BOOLEAN = 0x20010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_ONOFF = 0x20010001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MONO = 0x20010003;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_LOUDNESS = 0x20010004;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_FADER = 0x50030000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_BASS = 0x50030002;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_TREBLE = 0x50030003;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_SINGLESELECT = 0x70010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUX = 0x70010001;
// The extra 0x01000000 separates the multiple-choice lists from the single-choice ones. It lies
// outside both masks, so class and units still come out as LIST and BOOLEAN.
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT = 0x71010000;
inline constexpr DWORD MIXERCONTROL_CONTROLTYPE_MIXER = 0x71010001;

#pragma pack(push, 1)
// Field order and widths are the binary contract with callers from here to the end of the packed
// region. Inserting, reordering or resizing a field breaks programs that fill these records by the
// known layout.
struct MIXERCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  CHAR szPname[MAXPNAMELEN];
  DWORD fdwSupport;
  DWORD cDestinations;
};

// Five DWORDs put dwUser at offset 20, where natural alignment would move it to 24 and grow the
// record from 172 to 176 bytes. Because it is misaligned, read and write it through the struct
// rather than through a DWORD_PTR pointer to it.
struct MIXERLINEA {
  DWORD cbStruct;
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  DWORD_PTR dwUser;
  DWORD dwComponentType;
  DWORD cChannels;
  DWORD cConnections;
  DWORD cControls;
  CHAR szShortName[MIXER_SHORT_NAME_CHARS];
  CHAR szName[MIXER_LONG_NAME_CHARS];
  struct {
    DWORD dwType;
    DWORD dwDeviceID;
    WORD wMid;
    WORD wPid;
    MMVERSION vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
  } Target;
};

struct MIXERCONTROLA {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  CHAR szShortName[MIXER_SHORT_NAME_CHARS];
  CHAR szName[MIXER_LONG_NAME_CHARS];
  // All views share the same 24 bytes; dwReserved sets that size, so the record stays equally long
  // whichever view is used. The control's type decides whether the signed or the unsigned pair
  // applies.
  union {
    struct {
      LONG lMinimum;
      LONG lMaximum;
    };
    struct {
      DWORD dwMinimum;
      DWORD dwMaximum;
    };
    DWORD dwReserved[6];
  } Bounds;
  union {
    DWORD cSteps;
    DWORD cbCustomData;
    DWORD dwReserved[6];
  } Metrics;
};

struct MIXERLINECONTROLSA {
  DWORD cbStruct;
  DWORD dwLineID;
  // One slot with two meanings: a ONEBYID query takes it as a control id, a ONEBYTYPE query as a
  // control type. Writing one name overwrites the other.
  union {
    DWORD dwControlID;
    DWORD dwControlType;
  };
  DWORD cControls;
  DWORD cbmxctrl;
  MIXERCONTROLA* pamxctrl;
};

struct MIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  // The window handle makes this slot eight bytes wide on 64-bit, although cMultipleItems fills
  // only four. That puts cbDetails at offset 20 and paDetails at 24.
  union {
    HWND hwndOwner;
    DWORD cMultipleItems;
  };
  DWORD cbDetails;
  void* paDetails;
};

struct MIXERCONTROLDETAILS_LISTTEXTA {
  DWORD dwParam1;
  DWORD dwParam2;
  CHAR szName[MIXER_LONG_NAME_CHARS];
};
// This record and the two after it each describe a single value; a control with several channels
// or items needs an array of them, with cbDetails giving the size of one element.
struct MIXERCONTROLDETAILS_BOOLEAN {
  LONG fValue;
};
struct MIXERCONTROLDETAILS_SIGNED {
  LONG lValue;
};
struct MIXERCONTROLDETAILS_UNSIGNED {
  DWORD dwValue;
};
#pragma pack(pop)

// These checks stop the build when packing or a field width changes. The ones marked 64-bit count
// eight-byte pointers, so a 32-bit build would fail them. They compare total size only: swapping
// two fields of equal width passes unnoticed.
static_assert(sizeof(MIXERCAPSA) == 48, "MIXERCAPSA layout");
static_assert(sizeof(MIXERLINEA) == 172, "MIXERLINEA layout (64-bit, packed)");
static_assert(sizeof(MIXERCONTROLA) == 148, "MIXERCONTROLA layout");
static_assert(sizeof(MIXERLINECONTROLSA) == 28, "MIXERLINECONTROLSA layout (64-bit, packed)");
static_assert(sizeof(MIXERCONTROLDETAILS) == 32, "MIXERCONTROLDETAILS layout (64-bit, packed)");
static_assert(sizeof(MIXERCONTROLDETAILS_LISTTEXTA) == 72, "LISTTEXT layout");

extern "C" {
// C linkage keeps the exported names plain, so these functions cannot be overloaded. The A ending
// marks calls whose records can carry CHAR text; setting details takes the same record as getting
// them but has no such ending.
UINT mixerGetNumDevs();
MMRESULT mixerGetDevCapsA(UINT_PTR uMxId, MIXERCAPSA* caps, UINT cbmxcaps);
MMRESULT mixerOpen(LPHMIXER phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT mixerClose(HMIXER hmx);
MMRESULT mixerGetID(HMIXEROBJ hmxobj, UINT* puMxId, DWORD fdwId);
MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo);
MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);
MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);
}

namespace vantor::mm {

// ---- the device side ---------------------------------------------------------

struct MixerControlSpec {
  DWORD id = 0;
  DWORD type = 0;
  DWORD flags = 0;  // MIXERCONTROL_CONTROLF_*
  // These strings have no length limit, but the records hold 16 and 64 bytes. Copying into them
  // must cut at 15 and 63 characters to leave room for the zero.
  std::string shortName, name;
  LONG minimum = 0, maximum = 0;
  DWORD steps = 0;
  std::vector<std::string> items;  // list controls: one text per item
};

struct MixerLineSpec {
  DWORD lineId = 0;
  DWORD componentType = 0;
  DWORD channels = 1;
  DWORD targetType = MIXERLINE_TARGETTYPE_UNDEFINED;
  std::string shortName, name;
  std::vector<MixerControlSpec> controls;
  // The type nests itself: a destination holds its sources as further line specs. A vector may be
  // declared here while MixerLineSpec is still incomplete, whereas a plain member of that type
  // could not.
  std::vector<MixerLineSpec> sources;  // destinations only
};

// One mixer device. Values of a control are channels x items words: one
// channel for a uniform control, one item for a control that is no list.
class MixerDevice {
 public:
  virtual ~MixerDevice() = default;
  virtual MIXERCAPSA Caps() const = 0;
  // Returns a reference, so an implementation must keep the vector as a member or other lasting
  // storage; a temporary would dangle as soon as the call returned.
  virtual const std::vector<MixerLineSpec>& Destinations() const = 0;
  // The vector is flat, so its length is the product of both counts: 2 channels with 3 items make
  // 6 words, a uniform control that is no list just 1.
  virtual bool Read(DWORD controlId, std::vector<LONG>& values) = 0;
  virtual bool Write(DWORD controlId, const std::vector<LONG>& values) = 0;
  // Called with the id of every control whose value changed, whoever changed
  // it (this process or another); replaces any earlier watcher.
  virtual void Watch(std::function<void(DWORD controlId)> changed) = 0;
  // Whether anybody listens: the device need look for other programs'
  // changes only while a handle with a callback is open.
  virtual void SetWatching(bool on) = 0;
};

// Adds a device at the end of the list; devices stay for the process's life.
void RegisterMixerDevice(std::shared_ptr<MixerDevice> device);
// Loads the emulator libraries that register devices (once per process).
using MixerDeviceLoader = void (*)();
// Takes a bare function pointer, so a lambda fits only if it captures nothing; state the loader
// needs has to live elsewhere.
void SetMixerDeviceLoader(MixerDeviceLoader loader);

}  // namespace vantor::mm
