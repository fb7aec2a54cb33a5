/*
 * Controls the mute and volume of one mixer device's lines and decides which of them are open for
 * two live inputs and the play-out sound. Setting a level records it in lines_ and, once the
 * device is open and writes are not held, queues it for a store thread that does the device
 * writes; reading a level back waits for that queue first. The routing layer on top keeps its own
 * state (active input, auxiliary input, mute switches, audibility) and derives the line mutes from
 * it after each change. Open leaves writes held, so until EnableWrites is called later settings
 * are only remembered.
 */
#include "playout/engine/output/mixers.h"

#include <vector>

#include "framework/app_services.h"
#include "framework/translation.h"
#include "playout/engine/board/board_object.h"
#include "playout/engine/output/alpha_fades.h"

namespace {

struct MixerMessages {
  std::int32_t error = -1, failed = -1;
  MixerMessages() {
    RegisterMessage(error, "VANTOR error", "");
    RegisterMessage(failed, "errVntAudioMixer", "Connect to Vantor Audio Mixer failed");
  }
};

const MixerMessages& MixerTexts() {
  // Built on the first call, which the mixer's constructor makes, so the texts are registered once
  // however many mixers exist and before Open needs them.
  static const MixerMessages m;
  return m;
}

bool ValidLine(std::int32_t line) { return line >= 0 && line < aVantorAudioMixer::kLines; }

HMIXEROBJ Obj(HMIXER h) { return reinterpret_cast<HMIXEROBJ>(h); }

}  // namespace

aVantorAudioMixer::aVantorAudioMixer() { MixerTexts(); }

aVantorAudioMixer::~aVantorAudioMixer() { Close(); }

// The order matters: the store thread writes through mixer_, so it has to drain its queue and be
// joined before the handle is closed. The early return leaves no thread behind, because levels are
// queued only while open_ is set.
void aVantorAudioMixer::Close() {
  if (!open_) return;
  StopStoring();
  open_ = 0;
  mixerClose(mixer_);
  mixer_ = nullptr;
}

bool aVantorAudioMixer::ReadControls(DWORD lineId, std::int32_t controls, LineRecord& r) {
  // Starting from a fresh record leaves both ids at -1 for controls the line lacks. The setters
  // then only remember a value and the readers give up before touching the device.
  r = LineRecord{};
  if (controls <= 0) return true;
  for (DWORD type : {MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLTYPE_VOLUME}) {
    MIXERCONTROLA c{};
    MIXERLINECONTROLSA lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = lineId;
    lc.dwControlType = type;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof c;
    lc.pamxctrl = &c;
    if (mixerGetLineControlsA(Obj(mixer_), &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) !=
        MMSYSERR_NOERROR)
      continue;  // the line simply has no such control
    (type == MIXERCONTROL_CONTROLTYPE_MUTE ? r.muteId : r.volumeId) = static_cast<std::int32_t>(c.dwControlID);
  }
  return true;
}

bool aVantorAudioMixer::Open() {
  Close();
  device_ = -1;
  const MixerMessages& msg = MixerTexts();
  // Every failure ends here with the same message. Close runs only once open_ is set, so a handle
  // that was never opened is not closed.
  auto fail = [&] {
    if (open_) Close();
    AppMessageBox(MessageText(msg.failed), MessageText(msg.error), "x", "");
    return false;
  };
  const UINT count = mixerGetNumDevs();
  for (UINT d = 0; d < count; ++d) {
    MIXERCAPSA caps{};
    if (mixerGetDevCapsA(d, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
    // The first device whose manufacturer and product ids both match is used; device_ stays at -1
    // when none does.
    if (caps.wMid == 228 && caps.wPid == 3) {
      device_ = static_cast<std::int32_t>(d);
      break;
    }
  }
  if (device_ < 0) return fail();
  if (mixerOpen(&mixer_, static_cast<UINT>(device_), 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return fail();
  open_ = 1;

  MIXERLINEA dest{};
  dest.cbStruct = sizeof dest;
  dest.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  if (mixerGetLineInfoA(Obj(mixer_), &dest, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) !=
      MMSYSERR_NOERROR)
    return fail();
  destination_ = static_cast<std::int32_t>(dest.dwDestination);
  ReadControls(dest.dwLineID, static_cast<std::int32_t>(dest.cControls), lines_[kMaster]);
  for (DWORD s = 0; s < dest.cConnections; ++s) {
    MIXERLINEA src{};
    src.cbStruct = sizeof src;
    src.dwDestination = dest.dwDestination;
    src.dwSource = s;
    if (mixerGetLineInfoA(Obj(mixer_), &src, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR)
      return fail();
    // Source types outside the switch keep -1 and are skipped. If two sources share a type, the
    // later one's controls replace the earlier one's.
    int record = -1;
    switch (src.dwComponentType) {
      case MIXERLINE_COMPONENTTYPE_SRC_LINE: record = kLineIn; break;
      case MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT: record = kWaveOut; break;
      case MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC: record = kCd; break;
      case MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE: record = kMicrophone; break;
      default: break;
    }
    if (record >= 0) ReadControls(src.dwLineID, static_cast<std::int32_t>(src.cControls), lines_[record]);
  }
  // The hold is lifted just for these two mutes, so the microphone is closed and the master opened
  // on the device whatever the caller does later. Restoring it makes further settings stay in
  // lines_ until EnableWrites.
  hold_ = 0;
  SetMute(kMicrophone, true);
  SetMute(kMaster, false);
  hold_ = 1;
  // Replaces the remembered defaults with what the device holds. The reads flush the queue, so the
  // mutes queued just above are dealt with before a value is taken.
  for (std::int32_t line : {kLineIn, kCd, kWaveOut}) {
    ReadMute(line);
    ReadVolume(line);
  }
  ReadVolume(kMaster);
  return true;
}

bool aVantorAudioMixer::WriteValue(std::int32_t controlId, DWORD value) {
  // A mute is a boolean of the same size as this unsigned value, so one structure serves both
  // kinds of control. With cChannels at 1 the single value applies to all channels of the control.
  MIXERCONTROLDETAILS_UNSIGNED v{value};
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = static_cast<DWORD>(controlId);
  d.cChannels = 1;
  d.cbDetails = sizeof v;
  d.paDetails = &v;
  return mixerSetControlDetails(Obj(mixer_), &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
         MMSYSERR_NOERROR;
}

bool aVantorAudioMixer::ReadValue(std::int32_t controlId, DWORD& value) {
  MIXERCONTROLDETAILS_UNSIGNED v{0};
  MIXERCONTROLDETAILS d{};
  d.cbStruct = sizeof d;
  d.dwControlID = static_cast<DWORD>(controlId);
  d.cChannels = 1;
  d.cbDetails = sizeof v;
  d.paDetails = &v;
  if (mixerGetControlDetailsA(Obj(mixer_), &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE) !=
      MMSYSERR_NOERROR)
    return false;
  value = v.dwValue;
  return true;
}

void aVantorAudioMixer::Store(std::int32_t controlId, DWORD value) {
  {
    std::lock_guard lk(storeLock_);
    // Keyed by control, so a newer value replaces one still waiting: muting and unmuting a line
    // before the thread's turn leaves a single entry, the unmute.
    pending_[controlId] = value;
    if (!store_.joinable()) {
      // The thread starts with the first level stored after an Open. The flag is still true from
      // an earlier Close; left so, the new thread would end as soon as its queue ran empty and
      // later levels would wait for nobody.
      storeStop_ = false;
      store_ = std::thread([this] { StoreLevels(); });
    }
  }
  storeWake_.notify_one();
}

// Changes made while a store runs are taken together by the next one, so a
// level set and set back before its turn costs nothing.
void aVantorAudioMixer::StoreLevels() {
  std::unique_lock lk(storeLock_);
  for (;;) {
    // A stop request does not discard levels: the thread goes round until pending_ is empty and
    // only then returns.
    storeWake_.wait(lk, [&] { return storeStop_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopped, and all stored
    std::map<std::int32_t, DWORD> levels;
    levels.swap(pending_);
    // Set before the lock is released, because pending_ is already empty while the batch is still
    // being written; without it Flush would return too early. Writing unlocked keeps the callers
    // of Store from waiting on the device.
    storing_ = true;
    lk.unlock();
    for (const auto& [id, value] : levels) WriteChangedValue(id, value);
    lk.lock();
    storing_ = false;
    stored_.notify_all();
  }
}

void aVantorAudioMixer::Flush() {
  std::unique_lock lk(storeLock_);
  // Returns at once when nothing was ever queued. Levels added during the wait are waited for as
  // well, since the condition is tested again after each batch.
  stored_.wait(lk, [&] { return pending_.empty() && !storing_; });
}

void aVantorAudioMixer::StopStoring() {
  {
    std::lock_guard lk(storeLock_);
    storeStop_ = true;
  }
  storeWake_.notify_all();
  if (store_.joinable()) store_.join();
}

// The routing sets the same mutes on every change of input or audibility, many
// times a run; the device stores its levels durably on each write, so a value
// it already holds (whoever set it) is not written again.
bool aVantorAudioMixer::WriteChangedValue(std::int32_t controlId, DWORD value) {
  DWORD current = 0;
  // When the read fails the held value is unknown, so the write is made anyway.
  if (ReadValue(controlId, current) && current == value) return true;
  return WriteValue(controlId, value);
}

void aVantorAudioMixer::SetMute(std::int32_t line, bool on) {
  if (!ValidLine(line)) return;
  LineRecord& r = lines_[static_cast<std::size_t>(line)];
  // The record takes the request even when nothing is sent, so MuteState tells what was last asked
  // for or read, not necessarily what the device holds.
  r.mute = on ? 1 : 0;
  if (open_ && !hold_ && r.muteId >= 0) Store(r.muteId, on ? 1 : 0);
}

void aVantorAudioMixer::SetVolume(std::int32_t line, std::int32_t volume) {
  if (!ValidLine(line)) return;
  LineRecord& r = lines_[static_cast<std::size_t>(line)];
  r.volume = volume;
  // The volume is a share of 100, scaled to the device's range up to 65535; lines_ keeps the
  // unscaled figure. The store thread gets only the control id and value and never touches lines_,
  // which no lock guards.
  if (open_ && !hold_ && r.volumeId >= 0)
    Store(r.volumeId, static_cast<DWORD>(VantorAlphaLut::ScaleRound(volume, 100, 65535)));
}

// False means unmuted, but also an invalid line, a closed device, a missing control or a failed
// read. In those cases the remembered state is left as it was.
bool aVantorAudioMixer::ReadMute(std::int32_t line) {
  if (!ValidLine(line) || !open_) return false;
  LineRecord& r = lines_[static_cast<std::size_t>(line)];
  if (r.muteId < 0) return false;
  Flush();  // what this object set comes first
  DWORD v = 0;
  if (!ReadValue(r.muteId, v)) return false;
  r.mute = static_cast<std::int32_t>(v);
  return v != 0;
}

std::int32_t aVantorAudioMixer::ReadVolume(std::int32_t line) {
  if (!ValidLine(line) || !open_) return 0;
  LineRecord& r = lines_[static_cast<std::size_t>(line)];
  if (r.volumeId < 0) return 0;
  Flush();
  DWORD v = 0;
  if (!ReadValue(r.volumeId, v)) return 0;
  r.volume = VantorAlphaLut::ScaleRound(static_cast<std::int32_t>(v), 65535, 100);
  return r.volume;
}

std::int32_t aVantorAudioMixer::Volume(std::int32_t line) const {
  return ValidLine(line) ? lines_[static_cast<std::size_t>(line)].volume : 0;
}

std::int32_t aVantorAudioMixer::MuteState(std::int32_t line) const {
  return ValidLine(line) ? lines_[static_cast<std::size_t>(line)].mute : -1;
}

// ---- the program's routing ------------------------------------------------------

void aVantorMixer::Configure(bool input1Available, std::int32_t input1Type, std::int32_t input1Audio,
                             bool input2Available, std::int32_t input2Type, std::int32_t input2Audio,
                             std::int32_t auxInput) {
  // Inputs are numbered from 1 and stored from index 0. Nothing is applied here: the new settings
  // reach the board and the lines with the next call that selects an input or updates the audio.
  available_ = {static_cast<std::uint8_t>(input1Available), static_cast<std::uint8_t>(input2Available)};
  videoType_ = {input1Type, input2Type};
  audioSource_ = {input1Audio, input2Audio};
  auxInput_ = auxInput;
}

void aVantorMixer::SetVideoActive(std::int32_t input) {
  input = input < 0 ? 0 : (input > 2 ? 2 : input);
  const bool log = LogCategoryEnabled(1);
  if (log) WriteLog(1, " SetVideoActive ", IntText(input), " (");
  // An unavailable input gives way to the other one, or to 0 when neither is available. Asking for
  // 1 with only 2 available gives 2 here, and the next test then leaves it alone.
  if (input == 1 && !available_[0]) input = available_[1] ? 2 : 0;
  if (input == 2 && !available_[1]) input = available_[0] ? 1 : 0;
  active_ = input;
  if (input == 1 || input == 2) {
    const std::int32_t type = videoType_[static_cast<std::size_t>(input - 1)];
    if (log) WriteLog(1, " VideoType ", IntText(type));
    if (VantorInterface* board = VantorInterface::Current()) {
      // The type is refreshed from the board first, so that it is set only when it really differs.
      // Without a board the audio is still routed.
      board->ReadInputType();
      if (board->InputType() != type) board->SetInputType(type);
    }
  }
  UpdateAudio();
  if (log) WriteLog(1, ")");
}

std::int32_t aVantorMixer::AudioLine(std::int32_t input) const {
  // The input must be 1 or 2, as 0 would index before the array. muteSwitch_ also has an entry for
  // the play-out sound, so it is indexed by the channel number itself.
  const std::size_t i = static_cast<std::size_t>(input - 1);
  if (muteSwitch_[static_cast<std::size_t>(input)] || !IsAudible(input)) return -1;
  return audioSource_[i] != 0 ? kCd : kLineIn;
}

void aVantorMixer::UpdateAudio() {
  SetMute(kWaveOut, muteSwitch_[0] || !audible_);
  const std::int32_t line2 = AudioLine(2), line1 = AudioLine(1);
  // Both inputs may use the same line, so it is muted only when neither needs it. With both on
  // line-in, input 1 active and the auxiliary off, line1 is kLineIn and line2 is -1: line-in opens
  // and CD is muted.
  SetMute(kLineIn, !(line1 == kLineIn || line2 == kLineIn));
  SetMute(kCd, !(line1 == kCd || line2 == kCd));
  if (LogCategoryEnabled(1))
    WriteLog(1, ", MuteAudio ", IntText(MuteState(kMaster)), IntText(MuteState(kLineIn)), IntText(MuteState(kWaveOut)),
             IntText(MuteState(kCd)));
}

void aVantorMixer::SetPlayoutAudible(bool on) {
  audible_ = on ? 1 : 0;
  UpdateAudio();
}

void aVantorMixer::SetAux(bool on) {
  aux_ = on ? 1 : 0;
  UpdateAudio();
}

void aVantorMixer::SetMuteSwitch(std::int32_t channel, bool on) {
  if (channel < 0 || channel > 2) return;
  muteSwitch_[static_cast<std::size_t>(channel)] = on ? 1 : 0;
  UpdateAudio();
}

bool aVantorMixer::MuteSwitch(std::int32_t channel) const {
  return channel >= 0 && channel <= 2 && muteSwitch_[static_cast<std::size_t>(channel)] != 0;
}

bool aVantorMixer::IsAudible(std::int32_t channel) const {
  if (channel == 0) return audible_ != 0;
  // The auxiliary input is heard in addition to the active one: with input 1 active and the
  // auxiliary on for input 2, both are audible.
  if (channel == 1 || channel == 2) return active_ == channel || (aux_ && auxInput_ == channel);
  return false;
}

void aVantorMixer::SetVolume(std::int32_t channel, std::int32_t volume) {
  // The base class must be named, since its SetVolume takes a line and this one a channel;
  // unqualified, the call would come back here with kWaveOut read as channel 2. Inputs with the
  // same audio source share one line, so setting either's volume changes both.
  if (channel == 0) aVantorAudioMixer::SetVolume(kWaveOut, volume);
  if (channel == 1 || channel == 2)
    aVantorAudioMixer::SetVolume(audioSource_[static_cast<std::size_t>(channel - 1)] != 0 ? kCd : kLineIn, volume);
}

std::int32_t aVantorMixer::Volume(std::int32_t channel) const {
  if (channel == 0) return aVantorAudioMixer::Volume(kWaveOut);
  if (channel == 1 || channel == 2)
    return aVantorAudioMixer::Volume(audioSource_[static_cast<std::size_t>(channel - 1)] != 0 ? kCd : kLineIn);
  return 0;
}
