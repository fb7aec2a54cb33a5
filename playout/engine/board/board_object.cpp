/*
 * Mirrors the board's registers in cached fields and writes changes back through the procedure
 * table. The constructor binds the library, settles the version question, claims start-up
 * resources and then runs the readers once; the destructor releases and unbinds. A setter stores
 * its value first and, with the board open, writes the register, mostly inside Borrow, which
 * claims the resource for the time of the write. A reader fetches a register, translates it to the
 * program's own mode number and reports whether the cache changed. The driver's type string is
 * parsed separately into inputs, groups and a display order.
 */
#include "playout/engine/board/board_object.h"

#include <cstdlib>
#include <cstring>

#include "framework/app_services.h"
#include "framework/translation.h"
#include "playout/engine/board/board_binding.h"

using engine::BindBoardLibrary;
using engine::BoardProcs;
using engine::BoardProcTable;
using engine::UnbindBoardLibrary;

namespace {

// Set by each constructor, so the latest object wins; the destructor clears it only when it still
// names the object being destroyed.
VantorInterface* g_current = nullptr;

struct BoardMessages {
  std::int32_t error = -1, notConnected = -1, diffVersion = -1;
  BoardMessages() {
    RegisterMessage(error, "VANTOR error", "");
    RegisterMessage(notConnected, "Device driver not connected", "");
    RegisterMessage(diffVersion, "DiffVersion",
                    "Program interface version %1\nDriver report version %2.\nConnect to driver anyway?");
  }
};

// The messages are registered on the first call, which the constructor makes, and not during
// static initialisation.
const BoardMessages& Messages() {
  static const BoardMessages m;
  return m;
}

// Field index of each board resource: the fields hold 0, 1, 2, 4, 5, 3, 6..9.
constexpr std::int32_t kResourceField[VantorInterface::kResources] = {0, 1, 2, 5, 3, 4, 6, 7, 8, 9};

// Version 1073 is 0x431 and gives "00000431". The cast to unsigned keeps the shift of a negative
// value from bringing in sign bits.
aStrd VersionText(std::int32_t v) {
  // Eight upper-case hexadecimal digits with leading zeros.
  static const char digits[] = "0123456789ABCDEF";
  aStringMaker t = TempText(8);
  for (int shift = 28; shift >= 0; shift -= 4) t.AppendChar(digits[(static_cast<std::uint32_t>(v) >> shift) & 15u]);
  return t.Strd();
}

// Each name ends in a space because InputName appends the digits straight after it.
const char* TypeName(char letter) {
  switch (letter) {
    case 'c': return "YUV ";
    case 'r': return "RGB ";
    case 's': return "S-VIDEO ";
    case 'v': return "VHS ";
    default: return "";
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

VantorInterface* VantorInterface::Current() { return g_current; }

VantorInterface::VantorInterface(std::int32_t flags) {
  g_current = this;
  const BoardMessages& msg = Messages();
  descriptors_.fill(-1);
  for (auto& g : groups_) g.fill(-1);
  // Taken before the binding on purpose of order only: the table is rewritten in place, so this
  // reference sees the library's procedures as soon as they are bound.
  BoardProcTable& b = BoardProcs();

  if (BindBoardLibrary() == 0) {
    AppMessageBox(MessageText(msg.notConnected), MessageText(msg.error), "x", "");
  } else {
    // The answer starts as Yes, so a matching version goes straight on. With a different version,
    // Yes opens the board, No unbinds and carries on without one, and Cancel asks the program to
    // quit.
    int answer = 1;
    const std::int32_t version = b.vdc_get_version();
    if (version != kInterfaceVersion) {
      aStrd text = FormatText(MessageText(msg.diffVersion), VersionText(kInterfaceVersion), VersionText(version));
      answer = AppMessageBox(text, MessageText(msg.error), "!", "Yes|No|Cancel");
    }
    if (answer == 1) {
      static constexpr std::int32_t kStartResources[3] = {31, 30, 29};
      for (int bit = 0; bit < 3; ++bit) {
        // Bit 0 claims resource 31, bit 1 resource 30 and bit 2 resource 29, so flags of 5 claim
        // 31 and 29. On a refusal open_ is still 0, and the readers below are not reached.
        if ((flags & (1 << bit)) && b.vdc_register(kStartResources[bit]) == 0) {
          // The program cannot run without the resources it asked for: the
          // entry ends it, with a code that tells the failure.
          quitCode_ = 1;
          UnbindBoardLibrary();
          return;
        }
      }
      open_ = 1;
      // Zeroed first, so a procedure that writes nothing leaves ranges of 0. Entries 5 to 8 of the
      // fourteen are kept, in the order hue, saturation, brightness, contrast that ReadSetting
      // also uses.
      LONG minimums[14] = {}, maximums[14] = {}, defaults[14] = {};
      b.vdc_input_get_defs(minimums, maximums, defaults);
      for (int i = 0; i < 4; ++i) {
        settings_[static_cast<std::size_t>(i)].minimum = minimums[5 + i];
        settings_[static_cast<std::size_t>(i)].maximum = maximums[5 + i];
        settings_[static_cast<std::size_t>(i)].byDefault = defaults[5 + i];
      }
      // strnlen stops at the limit, so a string without a terminator is not read beyond 4096
      // characters. A null answer leaves the type string empty.
      if (const char* s = b.vdc_input_get_type_string()) typeString_.assign(s, strnlen(s, kTypeStringLimit));
      LONG caps[4] = {};
      b.vdc_input_get_caps(&caps[0], &caps[1], &caps[2], &caps[3]);
      inputCaps_ = caps[1];
    } else {
      UnbindBoardLibrary();
      if (answer == 0) {
        // Cancel: the operator quits. The entry returns cleanly.
        quitCode_ = 1;
        return;
      }
    }
  }

  // This part also runs without a board: the parse of an empty string gives no inputs, and the
  // readers return at once with the defaults in place.
  ParseTypeString(typeString_);
  ReadDiagnostics();
  for (std::int32_t r : {6, 7, 8, 9, 0, 1, 2, 4, 5, 3}) RefreshResource(r);
  ReadChannelA();
  ReadChannelB();
  // The order matters from here. SetMixer at the end needs the blend flag to choose its register
  // value, and ReadKeyBlender and ReadKeyOff accept a value only once ReadMixer has found mode 3.
  ReadBlendFlag();
  ReadMixer();
  ReadWindow1();
  ReadWindow4();
  ReadWindow2();
  ReadInputType();
  ReadInputStandard();
  ReadOutputStandard();
  ReadOutputSlave();
  ReadHue();
  ReadSaturation();
  ReadBrightness();
  ReadContrast();
  ReadInputSource();
  ReadOutputScale();
  ReadInputScale();
  ReadKeyMode();
  ReadKeyBlender();
  ReadKeyFilter();
  ReadKeyOff();
  // Writes the mode just read back to the board, so that the key, alpha and border registers agree
  // with it. The key values must be read before this, since modes other than 3 set both key
  // registers to 0.
  SetMixer(mixer_);
}

VantorInterface::~VantorInterface() {
  std::free(diagnostics_);
  diagnostics_ = nullptr;
  if (open_) {
    // Must come before the unbinding, after which the table holds a stub and the call would
    // release nothing.
    BoardProcs().vdc_unregister_all();
    UnbindBoardLibrary();
    open_ = 0;
  }
  if (g_current == this) g_current = nullptr;
}

// ---- resources ----------------------------------------------------------------

std::int32_t& VantorInterface::ResourceState(std::int32_t resource) {
  // An index outside 0..9 gets a shared scratch value, reset to 0 on each such call, so callers
  // can write through the reference without touching a real state.
  static std::int32_t none = 0;
  if (resource < 0 || resource >= kResources) return none = 0;
  return resources_[static_cast<std::size_t>(kResourceField[resource])];
}

std::int32_t VantorInterface::ResourceStateValue(std::int32_t resource) const {
  if (resource < 0 || resource >= kResources) return 0;
  return resources_[static_cast<std::size_t>(kResourceField[resource])];
}

// Clears the cached states only; claims on the board are not released.
void VantorInterface::ClearResourceStates() { resources_.fill(0); }

// Claims or releases a resource and records the outcome in state. Without a board the state simply
// follows the wish and the result is the wish itself, so a release returns false there, while a
// successful release on an open board returns true.
bool VantorInterface::SetResourceState(std::int32_t resource, bool want, std::int32_t& state) {
  if (!open_) {
    state = want ? 1 : 0;
    return want;
  }
  BoardProcTable& b = BoardProcs();
  // A release registers first as well: a refusal shows that another program holds the resource,
  // and state becomes 2 instead of 0.
  if (b.vdc_register(resource) == 0) {
    state = 2;
    return false;
  }
  if (want) {
    state = 1;
    return true;
  }
  b.vdc_unregister(resource);
  state = 0;
  return true;
}

bool VantorInterface::RefreshResourceState(std::int32_t resource, std::int32_t& state) {
  if (!open_) return false;
  const std::int32_t old = state;
  // A resource believed to be held is claimed again, which turns state to 2 if that is refused.
  // For the others a registration found on the board must belong to someone else, so state 0
  // becomes 2 and the result is true.
  if (state == 1) {
    SetResourceState(resource, true, state);
  } else {
    state = BoardProcs().vdc_is_registered(resource) != 0 ? 2 : 0;
  }
  return state != old;
}

template <class F>
void VantorInterface::Borrow(std::int32_t resource, F&& write) {
  std::int32_t& state = ResourceState(resource);
  // Noted before the claim, which overwrites state with 1. Without it the last call could not tell
  // a resource the program held all along from one claimed just for this write.
  const bool held = state == 1;
  // A refused claim skips the write and leaves state at 2.
  if (!SetResourceState(resource, true, state)) return;
  write(BoardProcs());
  SetResourceState(resource, held, state);
}

// ---- setters --------------------------------------------------------------------

void VantorInterface::SetChannelA(std::int32_t mode) {
  channelA_ = mode;
  if (!open_) return;
  Borrow(0, [&](BoardProcTable& b) {
    switch (mode) {
      case 1: b.vdc_mixer_a_set(3); break;
      case 2: b.vdc_mixer_a_set(2); break;
      case 3: b.vdc_mixer_a_set(1); break;
      case 4:
        b.vdc_source_a_set(2);
        b.vdc_mixer_a_set(0);
        break;
      default:
        b.vdc_source_a_set(0);
        b.vdc_mixer_a_set(0);
        break;
    }
  });
}

// The mode numbers differ from those of channel A: 1, 3 and 5 become mixer values 3, 2 and 1, and
// mode 2 falls to the default.
void VantorInterface::SetChannelB(std::int32_t mode) {
  channelB_ = mode;
  if (!open_) return;
  Borrow(1, [&](BoardProcTable& b) {
    switch (mode) {
      case 1: b.vdc_mixer_b_set(3); break;
      case 3: b.vdc_mixer_b_set(2); break;
      case 5: b.vdc_mixer_b_set(1); break;
      case 4: b.vdc_source_b_set(2); break;
      default:
        b.vdc_source_b_set(0);
        b.vdc_mixer_b_set(0);
        break;
    }
  });
}

void VantorInterface::SetMixer(std::int32_t mode) {
  mixer_ = mode;
  if (!open_) return;
  Borrow(4, [&](BoardProcTable& b) {
    switch (mode) {
      case 1: b.vdc_mixer_blender_set(1); break;
      case 2:
        // Mode 2 has two register values, chosen by the blend flag. Mode 3 shares value 2 with it,
        // and the alpha register tells them apart, which is what ReadMixer relies on.
        b.vdc_mixer_blender_set(blend_ ? 3 : 2);
        b.vdc_mixer_alpha_set(0);
        break;
      case 3:
        b.vdc_mixer_blender_set(2);
        b.vdc_mixer_alpha_set(1);
        break;
      default: b.vdc_mixer_blender_set(0); break;
    }
    // Mode 3 puts the cached key values back, but only into registers that read 0, so a value
    // already on the board stays. The other modes zero the registers and leave the cache alone,
    // ready for the next return to mode 3.
    if (mode == 3) {
      if (b.vdc_key_off_get() == 0) b.vdc_key_off_set(keyOff_);
      if (b.vdc_key_blender_get() == 0) b.vdc_key_blender_set(keyBlender_);
    } else {
      b.vdc_key_off_set(0);
      b.vdc_key_blender_set(0);
    }
    b.vdc_mixer_border_set(1);
    b.vdc_mixer_border_alpha_set(mode == 2 ? 1 : 0);
  });
}

// The index serves as both cache slot and resource number, while bit is the mask in the window
// register. Window 4 therefore passes index 2 and bit 4.
void VantorInterface::SetWindow(int index, std::int32_t bit, bool on) {
  windows_[static_cast<std::size_t>(index)] = on ? 1 : 0;
  if (!open_) return;
  Borrow(index, [&](BoardProcTable& b) { b.vdc_input_set_enabled_window(bit, on ? 1 : 0); });
}

void VantorInterface::SetKeyMode(std::int32_t mode) {
  // Mode 15 is stored and sent as 11, and mode -1 as 0.
  keyMode_ = Limit<std::int32_t>(mode, 0, 11);
  if (!open_) return;
  // The register gets the clamped mode: a mode the keyer does not have would
  // leave the board and the cache disagreeing.
  const std::int32_t sent = keyMode_;
  Borrow(3, [&](BoardProcTable& b) { b.vdc_key_mode_set(sent); });
}

// Written directly, without claiming a resource and without a range check.
void VantorInterface::SetInputType(std::int32_t type) {
  inputType_ = type;
  if (!open_) return;
  BoardProcs().vdc_input_set_type(type);
}

void VantorInterface::SetBlendFlag(bool on) {
  blend_ = on ? 1 : 0;
  if (!open_) return;
  Borrow(2, [&](BoardProcTable& b) {
    // Only mode 2 shows the flag in the blender register. In other modes it is just cached, and
    // the next SetMixer(2) applies it.
    if (mixer_ == 2) b.vdc_mixer_blender_set(on ? 3 : 2);
  });
}

// ---- readers --------------------------------------------------------------------

bool VantorInterface::Store(std::int32_t& field, std::int32_t value) {
  if (field == value) return false;
  field = value;
  return true;
}

bool VantorInterface::ReadChannelA() {
  if (!open_) return false;
  BoardProcTable& b = BoardProcs();
  std::int32_t mode;
  switch (b.vdc_mixer_a_get()) {
    case 1: mode = 3; break;
    case 2: mode = 2; break;
    case 3: mode = 1; break;
    default: {
      const std::int32_t s = b.vdc_source_a_get();
      // Sources 2 and 3 both read as mode 4, though SetChannelA writes only 2.
      mode = (s == 2 || s == 3) ? 4 : 0;
    }
  }
  return Store(channelA_, mode);
}

bool VantorInterface::ReadChannelB() {
  if (!open_) return false;
  BoardProcTable& b = BoardProcs();
  std::int32_t mode;
  switch (b.vdc_mixer_b_get()) {
    case 1: mode = 5; break;
    case 2: mode = 3; break;
    case 3: mode = 1; break;
    default: mode = b.vdc_source_b_get() == 2 ? 4 : 0;
  }
  return Store(channelB_, mode);
}

bool VantorInterface::ReadMixer() {
  if (!open_) return false;
  BoardProcTable& b = BoardProcs();
  std::int32_t mode;
  switch (b.vdc_mixer_blender_get()) {
    case 0: mode = 0; break;
    case 1: mode = 1; break;
    // Blender values 2 and 3 both arrive here; alpha 1 means mode 3, anything else mode 2.
    default: mode = b.vdc_mixer_alpha_get() == 1 ? 3 : 2;
  }
  return Store(mixer_, mode);
}

bool VantorInterface::ReadWindow(int index, std::int32_t bit) {
  if (!open_) return false;
  // Reduced to 1 or 0 to match what SetWindow stores. The raw mask, 4 for window 4, would look
  // like a change on every read.
  const std::int32_t on = (BoardProcs().vdc_input_get_enabled_window() & bit) ? 1 : 0;
  return Store(windows_[static_cast<std::size_t>(index)], on);
}

// The test of open_ comes first in these one-line readers, so a closed board is not asked and the
// cache stays as it is.
bool VantorInterface::ReadInputType() { return open_ && Store(inputType_, BoardProcs().vdc_input_get_type()); }
bool VantorInterface::ReadInputStandard() {
  return open_ && Store(inputStandard_, BoardProcs().vdc_input_get_standart());
}
bool VantorInterface::ReadOutputStandard() {
  return open_ && Store(outputStandard_, BoardProcs().vdc_output_get_standart());
}
bool VantorInterface::ReadOutputSlave() { return open_ && Store(outputSlave_, BoardProcs().vdc_output_get_slave()); }

// Updates the current value only; minimum, maximum and default stay as the constructor read them.
// The index must be 0..3, since it also selects the array element.
bool VantorInterface::ReadSetting(int index) {
  if (!open_) return false;
  BoardProcTable& b = BoardProcs();
  std::int32_t v = 0;
  switch (index) {
    case 0: v = b.vdc_input_get_vhue(); break;
    case 1: v = b.vdc_input_get_vsat(); break;
    case 2: v = b.vdc_input_get_vbright(); break;
    default: v = b.vdc_input_get_vcontr(); break;
  }
  return Store(settings_[static_cast<std::size_t>(index)].value, v);
}

bool VantorInterface::ReadInputSource() {
  if (!open_) return false;
  // The two kept words start with the cached values, so a procedure that writes nothing, such as a
  // stub, reports no change. The other three words are read and dropped.
  LONG w[5] = {0, 0, inputSource_[0], inputSource_[1], 0};
  BoardProcs().vdc_input_get_source(&w[0], &w[1], &w[2], &w[3], &w[4]);
  const bool changed = w[2] != inputSource_[0] || w[3] != inputSource_[1];
  inputSource_ = {w[2], w[3]};
  return changed;
}

bool VantorInterface::ReadOutputScale() {
  if (!open_) return false;
  LONG w[4] = {0, 0, outputScale_[0], outputScale_[1]};
  BoardProcs().vdc_output_get_scale(&w[0], &w[1], &w[2], &w[3]);
  const bool changed = w[2] != outputScale_[0] || w[3] != outputScale_[1];
  outputScale_ = {w[2], w[3]};
  return changed;
}

bool VantorInterface::ReadInputScale() {
  if (!open_) return false;
  LONG w[4] = {inputScale_[0], inputScale_[1], inputScale_[2], inputScale_[3]};
  BoardProcs().vdc_input_get_scale(&w[0], &w[1], &w[2], &w[3]);
  const std::array<std::int32_t, 4> now{w[0], w[1], w[2], w[3]};
  const bool changed = now != inputScale_;
  inputScale_ = now;
  return changed;
}

bool VantorInterface::ReadKeyMode() { return open_ && Store(keyMode_, BoardProcs().vdc_key_mode_get()); }
bool VantorInterface::ReadKeyFilter() { return open_ && Store(keyFilter_, BoardProcs().vdc_key_filter_get()); }

bool VantorInterface::ReadKeyBlender() {
  if (!open_) return false;
  const std::int32_t v = BoardProcs().vdc_key_blender_get();
  // Outside mode 3 SetMixer keeps this register at 0, and storing that would lose the value to be
  // restored later. ReadKeyOff follows the same rule.
  return mixer_ == 3 && Store(keyBlender_, v);
}

bool VantorInterface::ReadKeyOff() {
  if (!open_) return false;
  const std::int32_t v = BoardProcs().vdc_key_off_get();
  return mixer_ == 3 && Store(keyOff_, v);
}

// Blender values 0 and 1 say nothing about the flag and leave it unchanged; 3 sets it and 2 clears
// it.
bool VantorInterface::ReadBlendFlag() {
  if (!open_) return false;
  const std::int32_t v = BoardProcs().vdc_mixer_blender_get();
  if (v == 3 && blend_ == 0) return Store(blend_, 1);
  if (v == 2 && blend_ == 1) return Store(blend_, 0);
  return false;
}

// ---- other operations -------------------------------------------------------------

void VantorInterface::ResetOutputStandard() {
  BoardProcTable& b = BoardProcs();
  b.vdc_output_set_standart(b.vdc_output_get_standart());
}

bool VantorInterface::ReadDiagnostics() {
  // Reset before any early return, so a closed board or a failed allocation leaves DiagnosticsText
  // empty and not showing an older report.
  diagCount_ = 0;
  if (!open_) return false;
  // The buffer is allocated on first use, reused by later reads and freed by the destructor.
  if (!diagnostics_) {
    diagnostics_ = static_cast<char*>(std::calloc(kDiagnosticsSize, 1));
    if (!diagnostics_) return false;
  }
  LONG count = 0;
  BoardProcs().vdc_get_diags(diagnostics_, &count);
  // The driver's count never reaches past the buffer, whatever it says.
  diagCount_ = Limit<std::int32_t>(count, 0, static_cast<std::int32_t>(kDiagnosticsSize) - 1);
  diagnostics_[kDiagnosticsSize - 1] = 0;
  return diagCount_ != 0;
}

aStrd VantorInterface::DiagnosticsText() const {
  if (!diagnostics_ || diagCount_ <= 0) return aStrd();
  // The text ends at the first zero byte, even when the driver's count is larger.
  return aStrd(diagnostics_, static_cast<std::int32_t>(strnlen(diagnostics_, static_cast<std::size_t>(diagCount_))));
}

// Works on the cached standard, so ReadOutputStandard must have run for a current answer. Any
// value other than 0, 1, 3 and 5 counts as NTSC; the initial 0 does not.
bool VantorInterface::IsNtsc() const {
  switch (outputStandard_) {
    case 0: case 1: case 3: case 5: return false;
    default: return true;
  }
}

// The three GPI calls go through the table without looking at open_. With stubs, seizing fails and
// the event count is 0.
bool VantorInterface::SeizeGPI(std::int32_t line) { return BoardProcs().vdc_SeizeGPI(line) != 0; }
void VantorInterface::FreeGPI(std::int32_t line) { BoardProcs().vdc_FreeGPI(line); }
std::int32_t VantorInterface::GPIEventCount(std::int32_t line) { return BoardProcs().vdc_GetGPIEventCnt(line); }

// ---- inputs --------------------------------------------------------------------------

std::int32_t VantorInterface::GroupEntry(std::int32_t group, std::int32_t entry) const {
  if (group < 0 || group >= kGroups || entry < 0 || entry >= 4) return -1;
  return groups_[static_cast<std::size_t>(group)][static_cast<std::size_t>(entry)];
}

// A type letter opens a descriptor, a space with one or two digits assigns an input number to the
// latest descriptor, and a semicolon starts the next group. "v1 0 1;c123 2" gives inputs 0 and 1
// the letter at index 0, input 2 the letter at index 7, and the groups {0, 1} and {2}.
void VantorInterface::ParseTypeString(const std::string& text) {
  // The constructor passes typeString_ itself, which is already limited and needs no copy.
  if (&text != &typeString_) typeString_.assign(text, 0, std::min(text.size(), kTypeStringLimit));
  descriptors_.fill(-1);
  position_.fill(0);
  atPosition_.fill(0);
  for (auto& g : groups_) g.fill(-1);
  inputCount_ = 0;
  groupCount_ = 0;
  std::int32_t entry = 0;
  std::int32_t current = -1;
  const std::string& s = typeString_;
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c == ' ' && i + 1 < n && IsDigit(s[i + 1])) {
      std::int32_t number = s[i + 1] - '0';
      ++i;
      if (i + 1 < n && IsDigit(s[i + 1])) {
        number = number * 10 + (s[i + 1] - '0');
        ++i;
      }
      // Numbers from 20 up have no slot in the arrays and are skipped.
      if (number >= kInputs) continue;
      descriptors_[static_cast<std::size_t>(number)] = current;
      inputCount_ = std::max(inputCount_, number + 1);
      groups_[static_cast<std::size_t>(groupCount_)][static_cast<std::size_t>(entry)] = number;
      // A group has four slots; a fifth input and those after it overwrite the last one.
      if (entry < 3) ++entry;
    } else if (c == ';') {
      if (groupCount_ < kGroups - 1) ++groupCount_;
      entry = 0;
    } else if (c == 'c' || c == 'r' || c == 's' || c == 'v') {
      current = static_cast<std::int32_t>(i);
    }
  }
  // Counts a last group that has no closing semicolon.
  if (entry != 0) ++groupCount_;
  ComputeDisplayOrder();
}

void VantorInterface::ComputeDisplayOrder() {
  std::array<std::int32_t, kInputs> key{};
  for (std::int32_t i = 0; i < inputCount_; ++i) {
    const std::int32_t d = descriptors_[static_cast<std::size_t>(i)];
    // Inputs without a descriptor, such as gaps in the numbering, keep this key and sort last.
    std::int32_t k = 90000;
    if (d >= 0) {
      switch (typeString_[static_cast<std::size_t>(d)]) {
        case 'v': k = 10000; break;
        case 's': k = 20000; break;
        case 'c': k = 30000; break;
        case 'r': k = 40000; break;
        default: break;
      }
      if (k != 90000) {
        // Up to four digits after the letter refine the key: "c123" gives 30000 + 1000 + 200 + 30
        // = 31230. Four digits add at most 9999, so a key cannot reach the next type.
        std::int32_t weight = 1000;
        for (std::size_t j = static_cast<std::size_t>(d) + 1; j < typeString_.size() && weight > 0; ++j) {
          if (!IsDigit(typeString_[j])) break;
          k += (typeString_[j] - '0') * weight;
          weight /= 10;
        }
      }
    }
    key[static_cast<std::size_t>(i)] = k;
  }
  for (std::int32_t i = 0; i < inputCount_; ++i) {
    std::int32_t rank = 0;
    for (std::int32_t j = 0; j < inputCount_; ++j) {
      const auto ki = key[static_cast<std::size_t>(i)], kj = key[static_cast<std::size_t>(j)];
      // Equal keys fall back to the input number, so ranks are unique and the inverse table below
      // is filled without gaps. With "r1 0;v2 1" the keys are 41000 and 12000, so input 1 is shown
      // first.
      if (kj < ki || (kj == ki && j < i)) ++rank;
    }
    position_[static_cast<std::size_t>(i)] = rank;
  }
  for (std::int32_t i = 0; i < inputCount_; ++i)
    atPosition_[static_cast<std::size_t>(position_[static_cast<std::size_t>(i)])] = i;
}

// Builds the name from the type letter and its digits: "c123" becomes "YUV 1, 2, 3". Unknown
// inputs and those without a descriptor give an empty text.
aStrd VantorInterface::InputName(std::int32_t input) const {
  if (input < 0 || input >= inputCount_) return aStrd();
  const std::int32_t d = descriptors_[static_cast<std::size_t>(input)];
  if (d < 0) return aStrd();
  const std::string& s = typeString_;
  const char* name = TypeName(s[static_cast<std::size_t>(d)]);
  std::size_t end = static_cast<std::size_t>(d) + 1;
  while (end < s.size() && IsDigit(s[end])) ++end;
  const std::size_t digits = end - static_cast<std::size_t>(d) - 1;
  // Three characters per digit cover the digit and its ", " separator.
  aStringMaker t = TempText(static_cast<std::int32_t>(std::strlen(name) + digits * 3 + 1));
  t.Append(name);
  for (std::size_t j = static_cast<std::size_t>(d) + 1; j < end; ++j) {
    if (j > static_cast<std::size_t>(d) + 1) t.Append(", ");
    t.AppendChar(s[j]);
  }
  return t.Strd();
}

std::int32_t VantorInterface::InputPosition(std::int32_t input) const {
  if (input < 0 || input >= inputCount_) return 0;
  return position_[static_cast<std::size_t>(input)];
}

// A position out of range gives input 0, the same answer as a valid one, so callers should check
// against InputCount first.
std::int32_t VantorInterface::InputAtPosition(std::int32_t position) const {
  if (position < 0 || position >= inputCount_) return 0;
  return atPosition_[static_cast<std::size_t>(position)];
}
