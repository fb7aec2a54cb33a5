/*
 * Implements the mixer calls over registered MixerDevice objects, whose position in one
 * process-wide list is their device number. Opens, lookups and control access go through Resolve,
 * which loads the emulator on first use and turns a number, a handle or a wave device number into
 * a device. FindLine and FindControl then search that device's description, while the device
 * itself reads and writes the values. Changes travel the other way: the device's watcher calls
 * Notify, which tells the handles opened with a callback. One mutex guards the shared state and is
 * released before devices, loaders or clients are called.
 */
#include "platform/mm/mixer.h"

#include "platform/mm/waveout.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/win/device.h"

namespace vantor::mm {

// The emulated mixer device's library, by its file name. Kept as data (an
// object of its own, not folded into the code that joins it to a folder), so
// that what the program loads can be read from its bytes.
extern const char kMixerEmulatorLibrary[];
// A const array at namespace scope would be internal to this file; the extern declaration above is
// what gives it external linkage.
const char kMixerEmulatorLibrary[] = "libvantor_emu_mixer.so";

namespace {

// What mixerOpen keeps for a handle. The device is an index into MixerState::devices, and kind is
// already shifted down to a DCB_ number, so Notify hands it to DriverCallback as it stands.
struct OpenHandle {
  UINT device = 0;
  DWORD_PTR callback = 0;
  DWORD_PTR instance = 0;
  DWORD kind = DCB_NULL;
};

struct MixerState {
  // Guards every field below. It is not recursive: code holding it must not call DeviceAt, Notify,
  // or anything that may come back into the mixer calls.
  std::mutex lock;
  // A device's position is its number. Entries are only appended, so a number once given out keeps
  // naming the same device.
  std::vector<std::shared_ptr<MixerDevice>> devices;
  std::map<HMIXER, OpenHandle> handles;
  std::map<UINT, int> listeners;  // handles with a callback, by device
  // Raised by 16 before each use, so the first handle is 0x4D580010 and the next 0x4D580020.
  // Values this high stay clear of device numbers, which lets mixerGetDevCapsA take either.
  std::uintptr_t nextHandle = 0x4D580000;  // handles are tokens, never addresses
  MixerDeviceLoader loader = nullptr;
  std::vector<bool> unreadable;  // by device number, for tests
};

MixerState& State() {
  static MixerState* s = new MixerState;  // lives to the very end: emulators call in from their threads
  return *s;
}

// The board's mixer emulator lives beside the platform layer, as a real
// board's mixer driver is present for every program of the machine. Never a
// search path or the current folder.
void LoadEmulators() {
  // The first folder whose library loads ends the search; if none does, no error is reported and
  // no device is added. No symbol is looked up, so the library must call RegisterMixerDevice
  // itself, for instance from initialisers that dlopen runs.
  for (const auto& f : vantor::win::EmulatorFolders())
    if (dlopen((f + "/" + kMixerEmulatorLibrary).c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE)) return;
}

// Runs the loader once per process; threads arriving meanwhile wait for it. The loader must not
// call a function that comes back here, because entering the same call_once from inside it would
// not finish.
void EnsureLoaded() {
  static std::once_flag once;
  std::call_once(once, [] {
    MixerDeviceLoader loader;
    {
      // Only the choice of loader is made under the lock. RegisterMixerDevice takes the same lock,
      // so a loader run while holding it would block on its first device.
      std::lock_guard lk(State().lock);
      loader = State().loader ? State().loader : &LoadEmulators;
    }
    loader();
  });
}

// Hands out a shared_ptr copy, so the device stays alive for the caller after the lock is
// released. A number past the end gives null.
std::shared_ptr<MixerDevice> DeviceAt(UINT index) {
  std::lock_guard lk(State().lock);
  if (index >= State().devices.size()) return nullptr;
  return State().devices[index];
}

// The device an object names: a device number or an open handle.
MMRESULT Resolve(HMIXEROBJ obj, DWORD flags, UINT& index, std::shared_ptr<MixerDevice>& device) {
  EnsureLoaded();
  // The handle bit is taken off so that a number and a handle of one kind share a branch:
  // MIXER_OBJECTF_HMIXER and MIXER_OBJECTF_MIXER give the same type here, and the bit is tested
  // separately below.
  const DWORD type = flags & MIXER_OBJECTF_TYPEMASK & ~MIXER_OBJECTF_HANDLE;
  if (type == MIXER_OBJECTF_WAVEOUT || type == MIXER_OBJECTF_WAVEIN) {
    // A wave device number (wave handles are not kept here): the mixer its driver tied to it.
    if (flags & MIXER_OBJECTF_HANDLE) return MMSYSERR_INVALHANDLE;
    const auto id = reinterpret_cast<std::uintptr_t>(obj);
    // Refused rather than cut down: 0x100000000 cast to a UINT would become 0 and name the first
    // device.
    if (id > 0xFFFFFFFFu) return MMSYSERR_BADDEVICEID;
    const MMRESULT r = MixerOfWaveDevice(type == MIXER_OBJECTF_WAVEOUT ? WaveDirection::Out : WaveDirection::In,
                                         static_cast<UINT>(id), &index);
    if (r != MMSYSERR_NOERROR) return r;
  } else if (type != MIXER_OBJECTF_MIXER) {
    return MMSYSERR_NODRIVER;  // other devices (MIDI, aux) have no mixer here
  } else if (flags & MIXER_OBJECTF_HANDLE) {
    std::lock_guard lk(State().lock);
    // The handle is only a key to look up, so a closed or made-up one ends in
    // MMSYSERR_INVALHANDLE.
    auto it = State().handles.find(reinterpret_cast<HMIXER>(obj));
    if (it == State().handles.end()) return MMSYSERR_INVALHANDLE;
    index = it->second.device;
  } else {
    const auto id = reinterpret_cast<std::uintptr_t>(obj);
    if (id > 0xFFFFFFFFu) return MMSYSERR_BADDEVICEID;
    index = static_cast<UINT>(id);
  }
  device = DeviceAt(index);
  return device ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

// Cuts the name to size - 1 characters and zeroes the rest, so the field is terminated and holds
// no stale bytes: with size 16, a 20-character name keeps 15, and a 3-character one is followed by
// 13 zeros. The size must be at least 1.
void CopyName(CHAR* to, std::size_t size, const std::string& from) {
  const std::size_t n = std::min(from.size(), size - 1);
  std::memcpy(to, from.data(), n);
  std::memset(to + n, 0, size - n);
}

// Points into the device's own description, so the caller must hold the device while using it. A
// null line means nothing matched.
struct FoundLine {
  const MixerLineSpec* line = nullptr;
  DWORD destination = 0, source = 0;
  bool isSource = false;
};

// Tries each destination, then that destination's sources, before moving to the next destination.
// The first match wins, so a component type found under two destinations gives the line under the
// lower one.
template <class Pred>
FoundLine FindLine(const MixerDevice& dev, Pred match) {
  const auto& dests = dev.Destinations();
  for (DWORD d = 0; d < dests.size(); ++d) {
    if (match(dests[d])) return {&dests[d], d, 0, false};
    for (DWORD s = 0; s < dests[d].sources.size(); ++s)
      if (match(dests[d].sources[s])) return {&dests[d].sources[s], d, s, true};
  }
  return {};
}

struct FoundControl {
  const MixerControlSpec* control = nullptr;
  FoundLine line;
};

// The predicate notes the control as it accepts the line. FindLine stops at that match, so the
// control and the line returned belong together; both stay null for an unknown id.
FoundControl FindControl(const MixerDevice& dev, DWORD id) {
  FoundControl out;
  out.line = FindLine(dev, [&](const MixerLineSpec& l) {
    for (const auto& c : l.controls)
      if (c.id == id) {
        out.control = &c;
        return true;
      }
    return false;
  });
  return out;
}

void FillLine(const MixerDevice& dev, UINT deviceIndex, const FoundLine& f, MIXERLINEA& l) {
  const MixerLineSpec& s = *f.line;
  const DWORD_PTR user = l.dwUser;
  l.dwDestination = f.destination;
  l.dwSource = f.isSource ? f.source : 0;
  l.dwLineID = s.lineId;
  l.fdwLine = MIXERLINE_LINEF_ACTIVE | (f.isSource ? MIXERLINE_LINEF_SOURCE : 0);
  l.dwUser = user;
  l.dwComponentType = s.componentType;
  l.cChannels = s.channels;
  // Only a destination has sources connected to it; a client walks them as dwSource 0 to
  // cConnections - 1.
  l.cConnections = f.isSource ? 0 : static_cast<DWORD>(s.sources.size());
  l.cControls = static_cast<DWORD>(s.controls.size());
  CopyName(l.szShortName, sizeof l.szShortName, s.shortName);
  CopyName(l.szName, sizeof l.szName, s.name);
  const MIXERCAPSA caps = dev.Caps();
  l.Target.dwType = s.targetType;
  l.Target.dwDeviceID = s.targetType == MIXERLINE_TARGETTYPE_UNDEFINED ? 0 : deviceIndex;
  l.Target.wMid = caps.wMid;
  l.Target.wPid = caps.wPid;
  l.Target.vDriverVersion = caps.vDriverVersion;
  std::memcpy(l.Target.szPname, caps.szPname, sizeof l.Target.szPname);
}

void FillControl(const MixerControlSpec& c, MIXERCONTROLA& m) {
  // Clears one MIXERCONTROLA only. When the client's records are larger, the bytes beyond it are
  // left as they were.
  std::memset(&m, 0, sizeof m);
  m.cbStruct = sizeof m;
  m.dwControlID = c.id;
  m.dwControlType = c.type;
  m.fdwControl = c.flags;
  m.cMultipleItems = (c.flags & MIXERCONTROL_CONTROLF_MULTIPLE) ? static_cast<DWORD>(c.items.size()) : 0;
  CopyName(m.szShortName, sizeof m.szShortName, c.shortName);
  CopyName(m.szName, sizeof m.szName, c.name);
  m.Bounds.lMinimum = c.minimum;
  m.Bounds.lMaximum = c.maximum;
  m.Metrics.cSteps = c.steps;
}

// Counts 1 for a control without the multiple flag, so that channel * items + item indexes its
// values too. FillControl reports 0 items for the same control.
DWORD Items(const MixerControlSpec& c) {
  return (c.flags & MIXERCONTROL_CONTROLF_MULTIPLE) ? static_cast<DWORD>(c.items.size()) : 1;
}
// How many channels of values a control holds. It is at least 1 even for a line with no channels,
// so stored - 1 cannot wrap.
DWORD StoredChannels(const MixerControlSpec& c, const MixerLineSpec& l) {
  return (c.flags & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : std::max<DWORD>(1, l.channels);
}

// Checks a details record against its control: the channels asked (1 or the
// stored count), the items, and room for every value.
MMRESULT CheckDetails(const MIXERCONTROLDETAILS* d, const FoundControl& f, DWORD valueSize, DWORD& channels) {
  if (!d || d->cbStruct < sizeof(MIXERCONTROLDETAILS) || !d->paDetails) return MMSYSERR_INVALPARAM;
  const DWORD stored = StoredChannels(*f.control, *f.line.line);
  // For a stereo control that is not uniform, stored is 2: 1 and 2 are accepted, 0 and 3 refused.
  if (d->cChannels != 1 && d->cChannels != stored) return MMSYSERR_INVALPARAM;
  channels = d->cChannels;
  const DWORD items = Items(*f.control);
  if ((f.control->flags & MIXERCONTROL_CONTROLF_MULTIPLE) && d->cMultipleItems != items) return MMSYSERR_INVALPARAM;
  // cbDetails is both the size of one value and the step between values. The length of paDetails
  // cannot be checked: the client must provide channels * items * cbDetails bytes.
  if (d->cbDetails < valueSize) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

void Notify(const std::shared_ptr<MixerDevice>& device, DWORD controlId) {
  // Collected under the lock but called without it: a DCB_FUNCTION callback runs at once on this
  // thread and may itself call mixerOpen or mixerClose, which take the lock.
  std::vector<std::pair<HMIXER, OpenHandle>> targets;
  {
    std::lock_guard lk(State().lock);
    for (const auto& [h, o] : State().handles) {
      if (o.kind == DCB_NULL || o.device >= State().devices.size()) continue;
      if (State().devices[o.device] == device) targets.emplace_back(h, o);
    }
  }
  for (const auto& [h, o] : targets)
    DriverCallback(o.callback, o.kind, reinterpret_cast<HDRVR>(h), MM_MIXM_CONTROL_CHANGE, o.instance, controlId, 0);
}

}  // namespace

void RegisterMixerDevice(std::shared_ptr<MixerDevice> device) {
  if (!device) return;
  {
    std::lock_guard lk(State().lock);
    State().devices.push_back(device);
  }
  // A shared_ptr in the watcher would make a device that keeps its watcher own itself and never be
  // freed.
  std::weak_ptr<MixerDevice> weak = device;
  device->Watch([weak](DWORD id) {
    if (auto d = weak.lock()) Notify(d, id);
  });
}

void EnsureMixerDriversLoaded() { EnsureLoaded(); }

// Compares by identity and gives the lowest number if a device was registered twice. It loads
// nothing, so a caller that needs the emulator's devices calls EnsureMixerDriversLoaded first.
// When it returns false, the number is untouched.
bool MixerNumberOf(const std::shared_ptr<MixerDevice>& device, UINT* number) {
  std::lock_guard lk(State().lock);
  const auto& d = State().devices;
  const auto it = std::find(d.begin(), d.end(), device);
  if (it == d.end()) return false;
  *number = static_cast<UINT>(it - d.begin());
  return true;
}

// Affects mixerGetDevCapsA alone; an unreadable device can still be opened and used. Setting
// number 2 on an empty list grows it to three entries, and 0 and 1 stay readable.
void SetMixerDeviceReadable(UINT number, bool readable) {
  std::lock_guard lk(State().lock);
  auto& u = State().unreadable;
  if (u.size() <= number) u.resize(number + 1, false);
  u[number] = !readable;
}

// Takes effect only before the first EnsureLoaded, which runs its loader once. Null brings back
// LoadEmulators.
void SetMixerDeviceLoader(MixerDeviceLoader loader) {
  std::lock_guard lk(State().lock);
  State().loader = loader;
}

}  // namespace vantor::mm

using namespace vantor::mm;

extern "C" UINT mixerGetNumDevs() {
  EnsureLoaded();
  std::lock_guard lk(State().lock);
  return static_cast<UINT>(State().devices.size());
}

extern "C" MMRESULT mixerGetDevCapsA(UINT_PTR id, MIXERCAPSA* caps, UINT size) {
  if (!caps || size == 0) return MMSYSERR_INVALPARAM;
  UINT index = 0;
  std::shared_ptr<MixerDevice> dev;
  // A handle is accepted as well as a number, as the system does.
  MMRESULT r = Resolve(reinterpret_cast<HMIXEROBJ>(id), MIXER_OBJECTF_MIXER, index, dev);
  // A handle read as a number lies past the last device, so the first attempt fails and this one
  // looks it up as a handle.
  if (r != MMSYSERR_NOERROR) r = Resolve(reinterpret_cast<HMIXEROBJ>(id), MIXER_OBJECTF_HMIXER, index, dev);
  if (r != MMSYSERR_NOERROR) return MMSYSERR_BADDEVICEID;
  {
    std::lock_guard lk(State().lock);
    if (index < State().unreadable.size() && State().unreadable[index]) return MMSYSERR_NODRIVER;
  }
  const MIXERCAPSA c = dev->Caps();
  // A client with a shorter record gets only the leading bytes that fit.
  std::memcpy(caps, &c, std::min<std::size_t>(size, sizeof c));
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT mixerOpen(LPHMIXER phmx, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  if (!phmx) return MMSYSERR_INVALPARAM;
  *phmx = nullptr;
  UINT index = 0;
  std::shared_ptr<MixerDevice> dev;
  const DWORD objectType = flags & MIXER_OBJECTF_TYPEMASK;
  const MMRESULT r = Resolve(reinterpret_cast<HMIXEROBJ>(static_cast<std::uintptr_t>(id)),
                             objectType | (flags & MIXER_OBJECTF_HANDLE), index, dev);
  if (r != MMSYSERR_NOERROR) return r;
  // The high half of the flags holds the DCB_ kind: CALLBACK_FUNCTION, 0x00030000, becomes 3,
  // DCB_FUNCTION. Kinds 4, 6 and 7 have no meaning here and are refused.
  const DWORD kind = (flags & CALLBACK_TYPEMASK) >> 16;
  if (kind != DCB_NULL && kind != DCB_WINDOW && kind != DCB_TASK && kind != DCB_FUNCTION && kind != DCB_EVENT)
    return MMSYSERR_INVALFLAG;
  if (kind != DCB_NULL && callback == 0) return MMSYSERR_INVALPARAM;
  bool first = false;
  {
    std::lock_guard lk(State().lock);
    State().nextHandle += 16;
    auto h = reinterpret_cast<HMIXER>(State().nextHandle);
    State().handles[h] = OpenHandle{index, callback, instance, kind};
    // Only handles with a callback are counted; mixerClose makes the same test, which keeps the
    // count balanced.
    if (kind != DCB_NULL) first = ++State().listeners[index] == 1;
    *phmx = h;
  }
  // Done after the lock is released, because a device that reports a change from within this call
  // reaches Notify, which takes it.
  if (first) dev->SetWatching(true);
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT mixerClose(HMIXER hmx) {
  std::shared_ptr<MixerDevice> last;
  {
    std::lock_guard lk(State().lock);
    auto it = State().handles.find(hmx);
    if (it == State().handles.end()) return MMSYSERR_INVALHANDLE;
    // Copied before the erase, which ends the entry's life. A second close of the same handle
    // finds nothing and so cannot lower the count again.
    const OpenHandle o = it->second;
    State().handles.erase(it);
    // With two listening handles, the first close takes the count from 2 to 1 and changes nothing;
    // the second reaches 0 and stops the watching below.
    if (o.kind != DCB_NULL && --State().listeners[o.device] == 0 && o.device < State().devices.size())
      last = State().devices[o.device];
  }
  if (last) last->SetWatching(false);
  return MMSYSERR_NOERROR;
}

// For a wave device number, this gives the number of the mixer tied to it. No mixer needs to be
// open.
extern "C" MMRESULT mixerGetID(HMIXEROBJ obj, UINT* id, DWORD flags) {
  if (!id) return MMSYSERR_INVALPARAM;
  UINT index = 0;
  std::shared_ptr<MixerDevice> dev;
  const MMRESULT r = Resolve(obj, flags, index, dev);
  if (r != MMSYSERR_NOERROR) return r;
  *id = index;
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT mixerGetLineInfoA(HMIXEROBJ obj, MIXERLINEA* l, DWORD flags) {
  if (!l || l->cbStruct < sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
  UINT index = 0;
  std::shared_ptr<MixerDevice> dev;
  const MMRESULT r = Resolve(obj, flags & ~MIXER_GETLINEINFOF_QUERYMASK, index, dev);
  if (r != MMSYSERR_NOERROR) return r;
  const auto& dests = dev->Destinations();
  FoundLine f;
  // The record is both question and answer: the fields naming the line are read here, before
  // FillLine overwrites them.
  switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
    case MIXER_GETLINEINFOF_DESTINATION:
      if (l->dwDestination >= dests.size()) return MMSYSERR_INVALPARAM;
      f = {&dests[l->dwDestination], l->dwDestination, 0, false};
      break;
    case MIXER_GETLINEINFOF_SOURCE:
      if (l->dwDestination >= dests.size() || l->dwSource >= dests[l->dwDestination].sources.size())
        return MMSYSERR_INVALPARAM;
      f = {&dests[l->dwDestination].sources[l->dwSource], l->dwDestination, l->dwSource, true};
      break;
    case MIXER_GETLINEINFOF_LINEID: {
      const DWORD want = l->dwLineID;
      f = FindLine(*dev, [&](const MixerLineSpec& s) { return s.lineId == want; });
      if (!f.line) return MIXERR_INVALLINE;
      break;
    }
    case MIXER_GETLINEINFOF_COMPONENTTYPE: {
      const DWORD want = l->dwComponentType;
      f = FindLine(*dev, [&](const MixerLineSpec& s) { return s.componentType == want; });
      if (!f.line) return MIXERR_INVALLINE;
      break;
    }
    case MIXER_GETLINEINFOF_TARGETTYPE: {
      const DWORD want = l->Target.dwType;
      // Type 0 is the undefined target, so asking for it matches no line instead of the first one
      // without a target.
      f = FindLine(*dev, [&](const MixerLineSpec& s) { return s.targetType == want && want != 0; });
      if (!f.line) return MIXERR_INVALLINE;
      break;
    }
    default: return MMSYSERR_INVALFLAG;
  }
  FillLine(*dev, index, f, *l);
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT mixerGetLineControlsA(HMIXEROBJ obj, MIXERLINECONTROLSA* lc, DWORD flags) {
  if (!lc || lc->cbStruct < sizeof(MIXERLINECONTROLSA) || lc->cbmxctrl < sizeof(MIXERCONTROLA) || !lc->pamxctrl)
    return MMSYSERR_INVALPARAM;
  UINT index = 0;
  std::shared_ptr<MixerDevice> dev;
  const MMRESULT r = Resolve(obj, flags & ~MIXER_GETLINECONTROLSF_QUERYMASK, index, dev);
  if (r != MMSYSERR_NOERROR) return r;
  // Steps by the client's record size, not ours: with cbmxctrl 200, record 2 starts at byte 400.
  auto at = [&](DWORD i) {
    return reinterpret_cast<MIXERCONTROLA*>(reinterpret_cast<BYTE*>(lc->pamxctrl) + std::size_t{i} * lc->cbmxctrl);
  };
  switch (flags & MIXER_GETLINECONTROLSF_QUERYMASK) {
    case MIXER_GETLINECONTROLSF_ALL: {
      const DWORD want = lc->dwLineID;
      FoundLine f = FindLine(*dev, [&](const MixerLineSpec& s) { return s.lineId == want; });
      if (!f.line) return MIXERR_INVALLINE;
      // The count must be exactly the one mixerGetLineInfoA gives in cControls, so a line without
      // controls ends here too.
      if (lc->cControls != f.line->controls.size() || lc->cControls == 0) return MMSYSERR_INVALPARAM;
      for (DWORD i = 0; i < lc->cControls; ++i) FillControl(f.line->controls[i], *at(i));
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYID: {
      FoundControl f = FindControl(*dev, lc->dwControlID);
      if (!f.control) return MIXERR_INVALCONTROL;
      // The control id alone decides; the line id passed in is ignored and replaced by that of the
      // line found.
      lc->dwLineID = f.line.line->lineId;
      FillControl(*f.control, *at(0));
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
      const DWORD want = lc->dwLineID;
      FoundLine f = FindLine(*dev, [&](const MixerLineSpec& s) { return s.lineId == want; });
      if (!f.line) return MIXERR_INVALLINE;
      for (const auto& c : f.line->controls)
        if (c.type == lc->dwControlType) {
          FillControl(c, *at(0));
          return MMSYSERR_NOERROR;
        }
      return MIXERR_INVALCONTROL;
    }
    default: return MMSYSERR_INVALFLAG;
  }
}

extern "C" MMRESULT mixerGetControlDetailsA(HMIXEROBJ obj, MIXERCONTROLDETAILS* d, DWORD flags) {
  if (!d) return MMSYSERR_INVALPARAM;
  UINT index = 0;
  std::shared_ptr<MixerDevice> dev;
  const MMRESULT r = Resolve(obj, flags & ~MIXER_GETCONTROLDETAILSF_QUERYMASK, index, dev);
  if (r != MMSYSERR_NOERROR) return r;
  FoundControl f = FindControl(*dev, d->dwControlID);
  if (!f.control) return MIXERR_INVALCONTROL;
  const DWORD query = flags & MIXER_GETCONTROLDETAILSF_QUERYMASK;
  DWORD channels = 0;
  if (query == MIXER_GETCONTROLDETAILSF_LISTTEXT) {
    if (!(f.control->flags & MIXERCONTROL_CONTROLF_MULTIPLE)) return MMSYSERR_INVALPARAM;
    const MMRESULT c = CheckDetails(d, f, sizeof(MIXERCONTROLDETAILS_LISTTEXTA), channels);
    if (c != MMSYSERR_NOERROR) return c;
    auto* out = static_cast<BYTE*>(d->paDetails);
    const DWORD items = Items(*f.control);
    for (DWORD ch = 0; ch < channels; ++ch)
      for (DWORD i = 0; i < items; ++i) {
        auto* t = reinterpret_cast<MIXERCONTROLDETAILS_LISTTEXTA*>(out + (std::size_t{ch} * items + i) * d->cbDetails);
        // A destination's source selector names its sources: the item's
        // line id, as Windows gives it; other lists number their items.
        t->dwParam1 = i;
        // If several sources bear the item's name, the last one's line id stays. Without a match,
        // the item's number set above stays.
        if (!f.line.isSource)
          for (const auto& source : f.line.line->sources)
            if (source.name == f.control->items[i]) t->dwParam1 = source.lineId;
        t->dwParam2 = 0;
        CopyName(t->szName, sizeof t->szName, f.control->items[i]);
      }
    return MMSYSERR_NOERROR;
  }
  if (query != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  const MMRESULT c = CheckDetails(d, f, sizeof(LONG), channels);
  if (c != MMSYSERR_NOERROR) return c;
  std::vector<LONG> values;
  if (!dev->Read(d->dwControlID, values)) return MMSYSERR_ERROR;
  const DWORD items = Items(*f.control);
  const DWORD stored = StoredChannels(*f.control, *f.line.line);
  // Checked before indexing: the device must give every stored channel, even when the client asks
  // for one.
  if (values.size() < std::size_t{stored} * items) return MMSYSERR_ERROR;
  auto* out = static_cast<BYTE*>(d->paDetails);
  for (DWORD ch = 0; ch < channels; ++ch)
    for (DWORD i = 0; i < items; ++i) {
      // Values lie channel by channel: with 3 items, item 2 of channel 1 is at 1 * 3 + 2 = 5. A
      // client asking for one channel gets channel 0.
      const LONG v = values[std::size_t{std::min(ch, stored - 1)} * items + i];
      std::memcpy(out + (std::size_t{ch} * items + i) * d->cbDetails, &v, sizeof v);
    }
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT mixerSetControlDetails(HMIXEROBJ obj, MIXERCONTROLDETAILS* d, DWORD flags) {
  if (!d) return MMSYSERR_INVALPARAM;
  UINT index = 0;
  std::shared_ptr<MixerDevice> dev;
  const MMRESULT r = Resolve(obj, flags & ~MIXER_SETCONTROLDETAILSF_QUERYMASK, index, dev);
  if (r != MMSYSERR_NOERROR) return r;
  if ((flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
  FoundControl f = FindControl(*dev, d->dwControlID);
  if (!f.control) return MIXERR_INVALCONTROL;
  DWORD channels = 0;
  const MMRESULT c = CheckDetails(d, f, sizeof(LONG), channels);
  if (c != MMSYSERR_NOERROR) return c;
  const MixerControlSpec& ctl = *f.control;
  const DWORD items = Items(ctl);
  const DWORD stored = StoredChannels(ctl, *f.line.line);
  // Sized for all stored channels, however many the client gave, because the device is handed the
  // complete set.
  std::vector<LONG> values(std::size_t{stored} * items);
  const auto* in = static_cast<const BYTE*>(d->paDetails);
  const DWORD unitClass = ctl.type & MIXERCONTROL_CT_CLASS_MASK;
  for (DWORD ch = 0; ch < stored; ++ch)
    for (DWORD i = 0; i < items; ++i) {
      // One channel given for several: every channel takes it.
      const DWORD from = channels == 1 ? 0 : ch;
      LONG v = 0;
      std::memcpy(&v, in + (std::size_t{from} * items + i) * d->cbDetails, sizeof v);
      if (unitClass == MIXERCONTROL_CT_CLASS_SWITCH || unitClass == MIXERCONTROL_CT_CLASS_LIST) {
        v = v != 0 ? 1 : 0;
      } else if ((ctl.type & MIXERCONTROL_CT_UNITS_MASK) == MIXERCONTROL_CT_UNITS_UNSIGNED) {
        // Compared as unsigned: with bounds 0 to 65535, a value of -1 is 0xFFFFFFFF and becomes
        // 65535, where a signed comparison would give 0.
        const DWORD u = static_cast<DWORD>(v);
        v = static_cast<LONG>(std::clamp(u, static_cast<DWORD>(ctl.minimum), static_cast<DWORD>(ctl.maximum)));
      } else {
        v = std::clamp(v, ctl.minimum, ctl.maximum);
      }
      values[std::size_t{ch} * items + i] = v;
    }
  // These controls need exactly one item chosen on every channel: 0, 5, 0 was reduced to 0, 1, 0
  // and passes, while 1, 1, 0 adds up to 2 and is refused before anything is written.
  if (ctl.type == MIXERCONTROL_CONTROLTYPE_MUX || ctl.type == MIXERCONTROL_CONTROLTYPE_SINGLESELECT) {
    for (DWORD ch = 0; ch < stored; ++ch) {
      DWORD selected = 0;
      for (DWORD i = 0; i < items; ++i) selected += values[std::size_t{ch} * items + i] != 0;
      if (selected != 1) return MIXERR_INVALVALUE;
    }
  }
  // Clients are not notified from here; they hear of the change when the device calls its watcher.
  return dev->Write(d->dwControlID, values) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}
