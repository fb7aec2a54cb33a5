// The emulated Vantor board: one model per process, answering the request
// records of formats/vxd/vxd_request.h as the board's kernel driver would.
// Programs reach it through the device "\\.\vantor" (or "\\.\vantor.vxd");
// tests also use this face directly to read the log of records, drive GPI
// inputs, step the frame clock and change what the board reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/vxd/vxd_request.h"

namespace vantor::emu {

// One record as the board received it.
struct BoardRecord {
  unsigned device = 0;          // which open of the device sent it (1, 2, ... per board)
  std::size_t length = 0;       // bytes of the input buffer
  std::vector<vxd_word> words;  // the words of the input buffer (at most VXD_REQUEST_LIMIT_WORDS)
  bool accepted = false;        // the device call's success flag
  std::optional<LONG> answer;   // the result word it wrote (own word or in-out argument), if any
  std::uint64_t sequence = 0;   // order of arrival
};

// A level the board drove on a GPI output line, with the frame time.
struct GpiOutputChange {
  int line = 0;
  int level = 0;
};

// A block the board took from the playback FIFO while its clock ran.
struct FifoBlock {
  LONG frame = 0;
  LONG field = 0;
  LONG kind = 0;
  LONG offset = 0;
  LONG bytes = 0;
  std::vector<std::uint8_t> data;  // the block's bytes, when KeepShownData is on
};

class Board {
 public:
  // The process's board. Lives until the process ends.
  static Board& Instance();

  // ---- device face -------------------------------------------------------
  // Opens the device as the platform's CreateFile would, under the name and
  // access the caller asked for; 0 when no board is present
  // (VANTOR_BOARD=none). Each open gets its own number.
  unsigned OpenDevice(const std::string& name = "vantor", DWORD access = 0);
  // Closing a device ends the GPI waits still blocked on it, as cancelled.
  void CloseDevice(unsigned device);
  // One device-control call. The record is the whole words of the input
  // buffer; a longer buffer than its group and code need is accepted (the
  // capture driver sends a fixed-size one). Refuses (false) short or
  // malformed records, unknown groups and codes, and addresses or sizes it
  // cannot honour; a refused record writes nothing.
  bool Control(unsigned device, DWORD code, const void* in, std::size_t inSize, void* out, std::size_t outSize,
               DWORD* returned);

  // Answers the records of a group the board model does not know itself (the
  // capture requests of group 8 belong to the capture hardware's emulation).
  // The handler gets the words after the group and code and runs under the
  // board's lock, so it must not call back into the board; false refuses the
  // record. An empty handler removes it.
  using GroupHandler = std::function<bool(vxd_word code, const vxd_word* words, std::size_t count)>;
  void SetGroupHandler(vxd_word group, GroupHandler handler);

  // ---- test face ---------------------------------------------------------
  // Back to power-on state: registers, FIFO, GPI, log. The persistent state in
  // VANTOR_ROOT/board/ is kept.
  void Reset();
  std::vector<BoardRecord> Log() const;
  void ClearLog();
  unsigned OpenCount() const;  // devices opened since the last reset
  // How a device (by number) was opened: the name as spelt and the access.
  struct DeviceOpen {
    std::string name;
    DWORD access = 0;
  };
  DeviceOpen OpenedAs(unsigned device) const;
  // Opens beyond this many (since the last reset) fail; 0 lifts the limit.
  void LimitOpenDevices(unsigned maxOpens);

  void SetVersion(LONG version);
  void SetStatus(LONG status);
  // The four input capability masks of input request 0 (general, standards,
  // input types, capture formats); power-on: 1, 7, 3 (no tuner), 0x3FF.
  void SetInputCaps(const LONG caps[4]);
  void SetIdentity(const std::string& text);
  void SetInputTypeString(const std::string& text);
  void SetDiagnostics(const std::string& text);

  // Marks a resource as held by another client (another program).
  void HoldResourceForOtherClient(int resource);

  // GPI inputs: a rising edge raises the line's event count and wakes waits.
  void DriveGpiInput(int line, int level);
  void PulseGpiInput(int line);
  std::vector<GpiOutputChange> GpiOutputs() const;
  int PendingGpiWaits() const;

  // Frame clock: manual (stepped by tests) or real time (in programs, the
  // default). Each step shows one frame while the FIFO runs.
  void SetManualClock(bool manual);
  void StepFrames(int frames);
  std::vector<FifoBlock> ShownBlocks() const;
  // Whether shown blocks keep a copy of their bytes (off: only their place).
  void KeepShownData(bool keep);
  // The picture fields (field 0 or 1 of kind 0, 1 or 10) the FIFO has shown
  // since the last call, the latest of each kind and field, with the picture
  // size of the FIFO's format: the program output takes them into bank B (the
  // alpha bank for kind 10), as the board shows what the codecs draw.
  struct ShownField {
    LONG field = 0;
    LONG width = 0, height = 0;
    std::vector<std::uint8_t> data;
    LONG kind = 0;
  };
  std::vector<ShownField> TakeShownFields();

  // Board memory as the data transfers left it.
  std::vector<std::uint8_t> BankVideo(int bank) const;
  std::vector<std::uint8_t> BankAlpha(int bank) const;

  // ---- server face -------------------------------------------------------
  // The board driver server (board_server.h) reads and writes the registers
  // the request records reach: the input settings 0-13, the enabled-window
  // mask (14) and the Y delay (15); the output registers 0-8 and the read-only
  // height (9), width (10) and frame-rate code (11); the mixer and keyer
  // registers 0-13 in setter-code order, then border alpha, key off and key
  // blender (14-16). False for an unknown number or a value out of range.
  enum class Registers { Input, Output, Mixer };
  bool ReadRegister(Registers group, LONG id, LONG& value) const;
  bool WriteRegister(Registers group, LONG id, LONG value);
  bool RegisterRange(Registers group, LONG id, LONG& minimum, LONG& maximum, LONG& def) const;
  // The key colour of vdc_key_color_set: red, green, blue (0-255).
  std::array<LONG, 3> KeyColor() const;
  void GetInputScale(LONG scale[4]) const;
  void SetInputScale(const LONG scale[4]);
  // Whether a board is present (VANTOR_BOARD) and started (ready user bit).
  static bool Present();
  static bool Started();

  // Resources by owner: 1 stands for the device clients of this process and 2
  // for other programs; the server's owners take numbers from 3 up. Claiming
  // takes the free resources of the mask and answers the mask the owner then
  // holds of it; the held-by-others part is reported through `others`.
  int NewResourceOwner();
  DWORD ClaimResources(int owner, DWORD mask, DWORD* others);
  // Frees the owner's resources of the mask; answers the mask freed.
  DWORD ReleaseResources(int owner, DWORD mask);
  // The owner of a resource (0 free).
  int ResourceOwner(int resource) const;

  struct Impl;

 private:
  // Opens (or, for a new machine root, reopens) the endpoint of
  // outside_gpi.h while a device is open; closes it once the last one is.
  void ListenForOutsideGpi();
  void StopListeningForOutsideGpi();
  Board();
  ~Board();
  Impl* impl_;
};

// Folder of the board's persistent state (VANTOR_ROOT/board).
std::string BoardStateFolder();

}  // namespace vantor::emu
