// VntBoardSrv: the board driver server's type library VNTBOARDSRVLib, as its
// clients see it. The classes, the interfaces in their vtable order (slots
// 0-2 IUnknown, 3-6 IDispatch on the dual ones) and the value enumerations.
//
// Clients create VntDriver in process, ask it for its boards and reach a
// board's values, FIFOs, clock, audio format, banks and title windows through
// QueryInterface on the board and FIFO objects. Every method returns an
// HRESULT. Slots the clients of this system never call are kept as reserved
// entries so that the later slots stay in place; they answer E_NOTIMPL.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "formats/fifo_data_kind.h"

// ---- classes and interfaces --------------------------------------------------

inline constexpr GUID LIBID_VNTBOARDSRVLib = vantor::com::MakeGUID("{25AB2DE0-1F0D-11D3-B71B-00605206085C}");

inline constexpr CLSID CLSID_VntDriver = vantor::com::MakeGUID("{25AB2DEF-1F0D-11D3-B71B-00605206085C}");
inline constexpr CLSID CLSID_VntFileReader = vantor::com::MakeGUID("{E85EC9C1-1427-11D4-B9FB-00605206085C}");
inline constexpr CLSID CLSID_VntResourceOwner = vantor::com::MakeGUID("{41DB4542-9349-11D3-B894-00605206085C}");

inline constexpr IID IID_IVntDriver = vantor::com::MakeGUID("{25AB2DEE-1F0D-11D3-B71B-00605206085C}");
inline constexpr IID IID_IVntBoard = vantor::com::MakeGUID("{25AB2DF1-1F0D-11D3-B71B-00605206085C}");
inline constexpr IID IID_IVntBoardInput = vantor::com::MakeGUID("{25AB2DF2-1F0D-11D3-B71B-00605206085C}");
inline constexpr IID IID_IVntBoardOutput = vantor::com::MakeGUID("{25AB2DF3-1F0D-11D3-B71B-00605206085C}");
inline constexpr IID IID_IVntFifo = vantor::com::MakeGUID("{25AB2DF5-1F0D-11D3-B71B-00605206085C}");
inline constexpr IID IID_IVntBoardMixer = vantor::com::MakeGUID("{EE0DF671-280E-11D3-B73E-00605206085C}");
inline constexpr IID IID_IVntBoardInterconnect = vantor::com::MakeGUID("{C3053011-1F10-11D3-B71B-00605206085C}");
inline constexpr IID IID_IVntPlay = vantor::com::MakeGUID("{C3053013-1F10-11D3-B71B-00605206085C}");
inline constexpr IID IID_IVntBoardBank = vantor::com::MakeGUID("{C3053015-1F10-11D3-B71B-00605206085C}");
inline constexpr IID IID_IVntBoardClock = vantor::com::MakeGUID("{944122B1-054A-11D4-B9D6-00605206085C}");
inline constexpr IID IID_IVntFifoTimer = vantor::com::MakeGUID("{944122B4-054A-11D4-B9D6-00605206085C}");
inline constexpr IID IID_IVntBoardAudio = vantor::com::MakeGUID("{951E47B3-EA8C-11D3-B961-00605206085C}");
inline constexpr IID IID_IVntFifoAudio = vantor::com::MakeGUID("{951E47B0-EA8C-11D3-B961-00605206085C}");
inline constexpr IID IID_IVntFileReader = vantor::com::MakeGUID("{E85EC9C0-1427-11D4-B9FB-00605206085C}");
inline constexpr IID IID_IVntResourceCallBack = vantor::com::MakeGUID("{DD585D00-61B1-11D3-B7C0-00605206085C}");
inline constexpr IID IID_IVntBoardWindow = vantor::com::MakeGUID("{229BC8A1-2F99-11D4-BA51-00605206085C}");
inline constexpr IID IID_IVntFifoRegion = vantor::com::MakeGUID("{A7F0E701-2F91-11D4-BA51-00605206085C}");

// ---- enumerations -------------------------------------------------------------

// Driver status.
enum VntStatusType : LONG {
  VDE_OK = 0,
  VDE_NOTINITIALIZED = 1,  // the board is present but its console program has not started it
  VDE_NOBOARD = 2,
  VDE_BADVERSION = 3,
  VDE_BUSY = 4,
  VDE_NODRIVER = 5,
};

// Board resources: bit numbers of the masks of LockResources/UnlockResources.
enum VntResourcesBits : LONG {
  rg_bank_a_bit_ = 0,
  rg_bank_b_bit_ = 1,
  rg_alpha_bit_ = 2,
  rg_key_bit_ = 3,
  rg_mixer_bit_ = 4,
  rg_window_bit_ = 5,
};

// Input values: the fourteen input settings in their index order, then the
// enabled-window mask (bit 0 bank A, bit 1 bank B, bit 2 the alpha bank:
// a bank whose bit is set is shown through the input scale window).
enum VntInputValuesType : LONG {
  vdc_input_standart = 0,
  vdc_input_type = 1,
  vdc_input_vtrc = 2,
  vdc_input_vpref = 3,
  vdc_input_vcross = 4,
  vdc_input_vhue = 5,
  vdc_input_vsat = 6,
  vdc_input_vbright = 7,
  vdc_input_vcontr = 8,
  vdc_input_vcory = 9,
  vdc_input_vaper = 10,
  vdc_input_vband = 11,
  vdc_input_vnoise = 12,
  vdc_input_gain_lock = 13,
  vdc_input_enabled_window_mask = 14,
  vdc_input_y_delay = 15,
};

// Output values. The field-rate code is the frame rate in whole frames per
// second: below 27 the output runs at 25 frames/s, else at 29.97.
enum VntOutputValuesType : LONG {
  vdc_output_standart = 0,  // 0, 1, 3, 5: 625 lines at 25 frames/s; 2, 4: 525 lines at 29.97
  vdc_output_slave = 1,
  vdc_output_rtce = 2,
  vdc_output_vtrc = 3,
  vdc_output_delay = 4,
  vdc_output_phase = 5,
  vdc_output_freq = 6,
  vdc_output_pcb_revision = 7,
  vdc_output_is_component = 8,
  vdc_output_height = 9,      // read only
  vdc_output_width = 10,      // read only
  vdc_output_field_rate = 11,  // read only
};

// Mixer and keyer registers. The blender picks the program: 0 channel A,
// 1 channel B, 2 B keyed over A and 3 A keyed over B, the key weight being
// the alpha look-up table (FIFO kind 14) applied to the alpha bank.
enum VntMixerValuesType : LONG {
  vdc_source_a = 0,
  vdc_source_b = 1,
  vdc_writebank_a = 2,
  vdc_writebank_b = 3,
  vdc_readbank_a = 4,
  vdc_readbank_b = 5,
  vdc_mixer_a = 6,
  vdc_mixer_b = 7,
  vdc_mixer_alpha = 8,
  vdc_mixer_blender = 9,
  vdc_mixer_border = 10,
  vdc_key_clipper = 11,
  vdc_key_mode = 12,
  vdc_key_filter = 13,
  vdc_mixer_border_alpha = 14,
  vdc_key_off = 15,
  vdc_key_blender = 16,
};

// Interconnections between the board's parts.
enum VntInterconnectValuesType : LONG {
  vdc_ic_genlock = 0,     // 0 free running, 1 locked to the input
  vdc_ic_audio_input = 1,  // 0 none, 1 the live input's audio under the program
  vdc_ic_audio_output = 2, // 0 muted, 1 the mixed program audio
  vdc_ic_video_output = 3, // 0 program, 1 black
};

// FIFO states: SetState takes reset, pause, run or hold; GetState answers
// paused, running or held.
enum VntFifoStateType : LONG {
  VntFifoReset = 0,
  VntFifoPause = 1,
  VntFifoRun = 2,
  VntFifoHold = 3,
};

// FIFO mode: a real-time FIFO shows each frame at its time; otherwise every
// frame is shown, one each frame time, however late.
inline constexpr LONG VntFifoModeRealTime = 1;

// The kinds of the blocks a FIFO takes (the kind argument of AddData) are
// the board's FIFO data kinds (FifoDataKind, formats/fifo_data_kind.h).

// A title line list names, for each line of the field in turn, the segments
// the line is assembled from: {LONG offset in the FIFO's title memory, LONG
// bytes}, the bytes being packed units (12 bytes for 4 pixels) until the
// region's width is reached. Slide pages (kind 15) are a field's rows of
// packed units, no unit crossing a 4096-byte page of FIFO memory.

// ---- interfaces ------------------------------------------------------------------

struct IVntBoard;
struct IVntFifo;

// What a resource owner is told. The board calls it on the owner that holds
// resources another owner asks for, and on an owner that was refused when the
// resources it asked for become free.
struct IVntResourceCallBack : IUnknown {
  STDMETHOD(ResourcesRequested)(LONG mask) PURE;  // slot 3
  STDMETHOD(ResourcesFreed)(LONG mask) PURE;      // slot 4
};

// The driver: its status and its boards.
struct IVntDriver : IDispatch {
  STDMETHOD(get_Version)(LONG* version) PURE;              // slot 7
  STDMETHOD(get_Status)(VntStatusType* status) PURE;       // slot 8
  STDMETHOD(get_Description)(BSTR* text) PURE;             // slot 9
  STDMETHOD(get_BoardCount)(LONG* count) PURE;             // slot 10
  STDMETHOD(GetBoard)(LONG index, IVntBoard** board) PURE;  // slot 11
};

// One board. Its other faces (IVntBoardInput, IVntBoardOutput, IVntBoardMixer,
// IVntBoardInterconnect, IVntPlay, IVntBoardClock, IVntBoardAudio,
// IVntBoardBank, IVntBoardWindow) are reached by QueryInterface.
struct IVntBoard : IDispatch {
  STDMETHOD(get_Index)(LONG* index) PURE;  // slot 7
  // S_OK when every resource of the mask is now held by the call-back's owner,
  // S_FALSE when some are held by another owner (those are left alone; the
  // others are taken). `locked` (may be null) receives the owner's mask of the
  // asked resources it holds.
  STDMETHOD(LockResources)(LONG mask, LONG* locked, IVntResourceCallBack* callBack) PURE;  // slot 8
  STDMETHOD(UnlockResources)(LONG mask, IVntResourceCallBack* callBack) PURE;              // slot 9
};

struct IVntBoardInput : IDispatch {
  STDMETHOD(GetValue)(VntInputValuesType id, LONG* value) PURE;                             // slot 7
  STDMETHOD(SetValue)(VntInputValuesType id, LONG value) PURE;                              // slot 8
  STDMETHOD(GetValueRange)(VntInputValuesType id, LONG* minimum, LONG* maximum, LONG* def) PURE;  // slot 9
  STDMETHOD(Reserved10)() PURE;                                                             // slot 10
  STDMETHOD(SetScale)(LONG x, LONG y, LONG width, LONG height) PURE;                        // slot 11
  STDMETHOD(GetScale)(LONG* x, LONG* y, LONG* width, LONG* height) PURE;                    // slot 12
  STDMETHOD(Reserved13)() PURE;           // slot 13
  STDMETHOD(Reserved14)() PURE;           // slot 14
  STDMETHOD(GetNames)(BSTR* names) PURE;  // slot 15: the input names, "\n"-separated
};

struct IVntBoardOutput : IDispatch {
  STDMETHOD(GetValue)(VntOutputValuesType id, LONG* value) PURE;                              // slot 7
  STDMETHOD(SetValue)(VntOutputValuesType id, LONG value) PURE;                               // slot 8
  STDMETHOD(GetValueRange)(VntOutputValuesType id, LONG* minimum, LONG* maximum, LONG* def) PURE;  // slot 9
};

struct IVntBoardMixer : IDispatch {
  STDMETHOD(GetValue)(VntMixerValuesType id, LONG* value) PURE;                              // slot 7
  STDMETHOD(SetValue)(VntMixerValuesType id, LONG value) PURE;                               // slot 8
  STDMETHOD(GetValueRange)(VntMixerValuesType id, LONG* minimum, LONG* maximum, LONG* def) PURE;  // slot 9
};

struct IVntBoardInterconnect : IDispatch {
  STDMETHOD(GetValue)(VntInterconnectValuesType id, LONG* value) PURE;  // slot 7
  STDMETHOD(SetValue)(VntInterconnectValuesType id, LONG value) PURE;   // slot 8
  STDMETHOD(GetValueRange)(VntInterconnectValuesType id, LONG* minimum, LONG* maximum,
                           LONG* def) PURE;  // slot 9
};

// Playback FIFOs of a board.
struct IVntPlay : IUnknown {
  // A FIFO of `size` bytes, or less but at least `minimum` when the board is
  // short of memory; `actualSize` receives what it got.
  STDMETHOD(CreateFifo)(LONG size, LONG minimum, LONG* actualSize, IVntFifo** fifo) PURE;  // slot 3
};

// A playback FIFO: a ring of board memory holding blocks, each for a frame and
// field, taken by the board when its frame comes. IVntFifoAudio,
// IVntFifoTimer and IVntFifoRegion are reached by QueryInterface.
struct IVntFifo : IUnknown {
  STDMETHOD(GetState)(LONG* state) PURE;  // slot 3: 1 paused, 2 running, 3 held
  STDMETHOD(SetState)(LONG state) PURE;   // slot 4: 0 reset, 1 pause, 2 run, 3 hold
  STDMETHOD(Reserved5)() PURE;            // slot 5
  STDMETHOD(Reserved6)() PURE;            // slot 6
  STDMETHOD(Reserved7)() PURE;            // slot 7
  STDMETHOD(WaitPaused)() PURE;           // slot 8: returns once a pause has taken effect
  STDMETHOD(Reserved9)() PURE;            // slot 9
  STDMETHOD(Reserved10)() PURE;           // slot 10
  // Frames are taken at numerator/denominator of the normal rate; (0, 0) is normal.
  STDMETHOD(SetSpeed)(LONG numerator, LONG denominator) PURE;  // slot 11
  STDMETHOD(Reserved12)() PURE;                                // slot 12
  // VntFifoModeRealTime or 0, and the frame number the board's frame count starts from.
  STDMETHOD(SetMode)(LONG mode, LONG startFrame) PURE;  // slot 13
  // Declares the next `size` bytes of the ring as a block. `data` null: the
  // bytes already lie at the write pointer; else they are copied there first.
  // `field` is 0 or 1; `kind` a FifoDataKind.
  STDMETHOD(AddData)(LONG frame, LONG field, LONG kind, LONG size, BYTE* data) PURE;  // slot 14
  // Room for `size` bytes: `contiguous` receives the free bytes before the
  // ring's wrap point (0: full), `total` all free bytes, `write` the write
  // pointer (null when `contiguous` is below `size`), `used` the bytes queued.
  // `reserved` is 0. Every out may be null.
  STDMETHOD(Allocate)(LONG size, LONG reserved, LONG* contiguous, LONG* total, BYTE** write, LONG* used) PURE;  // 15
  STDMETHOD(Reserved16)() PURE;                                          // slot 16
  STDMETHOD(SetWindow)(LONG x, LONG y, LONG dx, LONG dy) PURE;            // slot 17: where JPEG fields are shown
};

// The audio part of a FIFO. Samples are little-endian PCM in the board audio
// format; a FIFO has an audio part once a buffer size was given.
struct IVntFifoAudio : IUnknown {
  STDMETHOD(SetBufferSize)(LONG bytes) PURE;                       // slot 3
  STDMETHOD(GetRoom)(LONG size, LONG reserved, LONG* room) PURE;   // slot 4: room 1 when size bytes fit
  STDMETHOD(SetStartTime)(double seconds) PURE;                    // slot 5: the FIFO time of the next sample
  STDMETHOD(Write)(LONG size, BYTE* samples) PURE;                 // slot 6
  STDMETHOD(GetFormat)(LONG* rate, LONG* channels, LONG* bits) PURE;  // slot 7
  STDMETHOD(SetVolume)(double volume) PURE;                        // slot 8: linear, 1.0 normal
  STDMETHOD(GetVolume)(double* volume) PURE;                       // slot 9
  STDMETHOD(Ramp)(double volume, double seconds) PURE;             // slot 10: linear change to volume
};

// The FIFO's frame count and state changes at a board time.
struct IVntFifoTimer : IUnknown {
  STDMETHOD(GetStartFrame)(LONG* frame) PURE;    // slot 3
  STDMETHOD(GetCurrentFrame)(LONG* frame) PURE;  // slot 4
  // A SetState code at a board time: above 0 absolute seconds, below 0 that
  // many seconds from now, 0 at once.
  STDMETHOD(SetStateAtTime)(LONG state, double boardTime) PURE;  // slot 5
};

// Title memory of a FIFO and the window it is shown in.
struct IVntFifoRegion : IUnknown {
  // Memory of `wanted` bytes, or less but at least `least`; `granted` receives what it got.
  STDMETHOD(AllocMemory)(LONG wanted, LONG least, LONG* granted) PURE;  // slot 3
  STDMETHOD(GetMemory)(BYTE** memory, LONG* size) PURE;                // slot 4
  // Shows the region in (x0, y0)-(x1, y1), exclusive ends; the owner's
  // window resource is taken for it.
  STDMETHOD(ShowWindow)(LONG x0, LONG y0, LONG x1, LONG y1, IVntResourceCallBack* owner) PURE;  // slot 5
  STDMETHOD(HideWindow)(IVntResourceCallBack* owner) PURE;                                     // slot 6
};

// Several FIFOs changed at one board time, and the board time itself.
struct IVntBoardClock : IUnknown {
  // FIFO arrays (objects answering IVntFifo; null elements are skipped) with
  // their counts: to reset, hold, pause and run at the board time (above 0
  // absolute seconds, below 0 after that many seconds, 0 at once).
  STDMETHOD(ChangeStates)(IUnknown** stops, LONG stopCount, IUnknown** holds, LONG holdCount, IUnknown** pauses,
                          LONG pauseCount, IUnknown** runs, LONG runCount, double boardTime) PURE;  // slot 3
  STDMETHOD(GetBoardTime)(double* seconds) PURE;                                                   // slot 4
};

// The board's audio format: what its FIFOs' audio parts take.
struct IVntBoardAudio : IDispatch {
  STDMETHOD(SetFormat)(LONG rate, LONG channels, LONG bits) PURE;     // slot 7
  STDMETHOD(GetFormat)(LONG* rate, LONG* channels, LONG* bits) PURE;  // slot 8
};

// Writes into the board's frame banks. `notBankA` is 0 for bank A, 1 for
// bank B. Field pointers are the two fields of the layout of the 4:2:2 frame.
struct IVntBoardBank : IUnknown {
  STDMETHOD(WriteFields)(BYTE* field1, BYTE* field2, LONG fieldBytes, LONG notBankA) PURE;  // slot 3
  STDMETHOD(WriteAlphaFields)(BYTE* field1, BYTE* field2, LONG fieldBytes) PURE;            // slot 4
  STDMETHOD(Reserved5)() PURE;                                                             // slot 5
  STDMETHOD(Reserved6)() PURE;                                                             // slot 6
  STDMETHOD(Reserved7)() PURE;                                                             // slot 7
  // Packed YCrCb-with-alpha pages into a picture bank and the alpha bank.
  STDMETHOD(WritePackedFields)(BYTE* field1, BYTE* field2, LONG fieldBytes, LONG notBankA) PURE;  // slot 8
  // Colour JPEG fields into bank B at (x, y, width, height).
  STDMETHOD(WriteJpegFields)(LONG x, LONG y, LONG width, LONG height, BYTE* colour1, LONG size1, BYTE* colour2,
                             LONG size2) PURE;  // slot 9
  // The same with the run-length alpha records (with their first 1024 bytes) into the alpha bank.
  STDMETHOD(WriteJpegAlphaFields)(LONG x, LONG y, LONG width, LONG height, BYTE* colour1, LONG size1,
                                  BYTE* colour2, LONG size2, BYTE* alpha1, LONG alphaSize1, BYTE* alpha2,
                                  LONG alphaSize2) PURE;  // slot 10
  STDMETHOD(WriteRleAlphaFields)(BYTE* alpha1, LONG size1, BYTE* alpha2, LONG size2) PURE;  // slot 11
};

// The board's title window: which bank titles are keyed into.
struct IVntBoardWindow : IUnknown {
  STDMETHOD(GetTitleBank)(LONG* bank) PURE;  // slot 3: 1 bank A, 2 bank B
  STDMETHOD(SetTitleBank)(LONG bank) PURE;   // slot 4
};

// The machine's disk turn, shared by every reader of every program.
struct IVntFileReader : IUnknown {
  // take 1 asks for a turn of the given weight (granted 1 or 0), take 0 hands it back.
  STDMETHOD(ReadTurn)(LONG weight, LONG take, LONG* granted) PURE;  // slot 3
};
