/*
 * Emulates an audio mixer whose levels live in a text file shared by several processes instead of
 * in the object. BoardMixer builds its lines and default levels once; a read or write then takes
 * the lock file and loads the stored values over the defaults, and a write saves the full set
 * back. Differences from the levels this process last saw go to one callback, whether they come
 * from Write or from the thread that polls the file while watching is on. A static object
 * registers the mixer and its two wave devices at load, and stops the thread at unload.
 */
#include "emu/mixerdevice/mixer_device.h"
#include "platform/mm/waveout.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/win/debug.h"
#include "platform/win/error.h"
#include "platform/win/file.h"
#include "platform/win/registry/file_lock.h"
#include "platform/win/registry/root.h"

namespace vantor::emu {
namespace {

using vantor::mm::MixerControlSpec;
using vantor::mm::MixerLineSpec;

constexpr const char* kLevelsFile = "mixer.levels";
constexpr const char* kLockFile = "mixer.lock";

// Without the uniform flag the control gets one value per channel of its line: two for Wave, one
// for the microphone.
MixerControlSpec Volume(DWORD id, const char* name) {
  return {id, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, "Volume", name, 0, 65535, 65535, {}};
}
// The uniform flag makes Defaults keep a single value however many channels the line has.
MixerControlSpec Mute(DWORD id, const char* name) {
  return {id, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLF_UNIFORM, "Mute", name, 0, 1, 0, {}};
}

// Line ids encode the position: destination n is 0xFFFF0000 + n and its source s is n * 0x10000 +
// s, so 0x00010002 is source 2 of destination 1. The order of the entries has to match these
// numbers.
std::vector<MixerLineSpec> MakeLines() {
  MixerLineSpec speakers{0xFFFF0000, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2, MIXERLINE_TARGETTYPE_WAVEOUT,
                         "Volume", "Volume Control", {Volume(kMasterVolume, "Master Volume"), Mute(kMasterMute, "Master Mute")},
                         {}};
  speakers.sources = {
      {0x00000000, MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, MIXERLINE_TARGETTYPE_UNDEFINED, "Line In", "Line In",
       {Volume(kLineVolume, "Line In Volume"), Mute(kLineMute, "Line In Mute")}, {}},
      {0x00000001, MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 2, MIXERLINE_TARGETTYPE_WAVEOUT, "Wave", "Wave Out",
       {Volume(kWaveVolume, "Wave Volume"), Mute(kWaveMute, "Wave Mute")}, {}},
      {0x00000002, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, 2, MIXERLINE_TARGETTYPE_UNDEFINED, "CD Audio",
       "CD Audio", {Volume(kCdVolume, "CD Volume"), Mute(kCdMute, "CD Mute")}, {}},
      {0x00000003, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 1, MIXERLINE_TARGETTYPE_UNDEFINED, "Mic",
       "Microphone", {Volume(kMicVolume, "Microphone Volume"), Mute(kMicMute, "Microphone Mute")}, {}},
  };
  // A multiple control stores one 0 or 1 per item, in the order of the item names, which is also
  // the order of the sources below.
  MixerLineSpec record{0xFFFF0001, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2, MIXERLINE_TARGETTYPE_WAVEIN,
                       "Recording", "Recording Control",
                       {{kRecordSource, MIXERCONTROL_CONTROLTYPE_MUX,
                         MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE, "Source",
                         "Recording Source", 0, 2, 0, {"Line In", "CD Audio", "Microphone"}}},
                       {}};
  record.sources = {
      {0x00010000, MIXERLINE_COMPONENTTYPE_SRC_LINE, 2, MIXERLINE_TARGETTYPE_UNDEFINED, "Line In", "Line In",
       {Volume(kRecordLineVolume, "Line In Volume")}, {}},
      {0x00010001, MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, 2, MIXERLINE_TARGETTYPE_UNDEFINED, "CD Audio",
       "CD Audio", {Volume(kRecordCdVolume, "CD Volume")}, {}},
      {0x00010002, MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, 1, MIXERLINE_TARGETTYPE_UNDEFINED, "Mic",
       "Microphone", {Volume(kRecordMicVolume, "Microphone Volume")}, {}},
  };
  return {speakers, record};
}

using Levels = std::map<DWORD, std::vector<LONG>>;

// Power-on levels: volumes at three quarters, the microphone muted, line in recorded.
Levels Defaults(const std::vector<MixerLineSpec>& lines) {
  // Keyed by control id alone, so ids must be unique across both destinations; a repeated one
  // would overwrite the earlier entry.
  Levels out;
  auto add = [&](const MixerLineSpec& l) {
    for (const auto& c : l.controls) {
      // The value count is channels times items: 2 * 1 for the wave volume, 1 * 3 for the record
      // source. The minimum of one channel keeps v[0] below valid for a line with no channels.
      const std::size_t channels = (c.flags & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : std::max<DWORD>(1, l.channels);
      const std::size_t items = (c.flags & MIXERCONTROL_CONTROLF_MULTIPLE) ? c.items.size() : 1;
      std::vector<LONG> v(channels * items, 0);
      if (c.type == MIXERCONTROL_CONTROLTYPE_VOLUME) std::fill(v.begin(), v.end(), 49152);
      if (c.id == kMicMute) v[0] = 1;
      if (c.id == kRecordSource) v[0] = 1;
      out[c.id] = v;
    }
  };
  for (const auto& d : lines) {
    add(d);
    for (const auto& s : d.sources) add(s);
  }
  return out;
}

class BoardMixer final : public vantor::mm::MixerDevice {
 public:
  BoardMixer() : lines_(MakeLines()), defaults_(Defaults(lines_)) {
    caps_ = {};
    caps_.wMid = 228;
    caps_.wPid = 3;
    caps_.vDriverVersion = 0x0100;
    std::strncpy(caps_.szPname, "Vantor Audio Mixer", sizeof caps_.szPname - 1);
    caps_.cDestinations = static_cast<DWORD>(lines_.size());
  }
  // The watcher thread uses this object's members, so it must be joined before they go; destroying
  // a joinable std::thread would also end the program.
  ~BoardMixer() override { Stop(); }

  MIXERCAPSA Caps() const override { return caps_; }
  const std::vector<MixerLineSpec>& Destinations() const override { return lines_; }

  // Goes to the file each time, so another program's change is seen even when nobody watches.
  // Returns false, with values untouched, when the lock cannot be had or the id is unknown.
  bool Read(DWORD id, std::vector<LONG>& values) override {
    Levels levels;
    {
      auto lock = Lock();
      if (!lock) return false;
      levels = Load();
    }
    auto it = levels.find(id);
    if (it == levels.end()) return false;
    values = it->second;
    return true;
  }

  // Needs exactly as many values as the control stores. Load, change and save happen under one
  // lock, so a change another program makes to a different control is not lost in between.
  bool Write(DWORD id, const std::vector<LONG>& values) override {
    if (defaults_.count(id) == 0 || defaults_[id].size() != values.size()) return false;
    Levels levels;
    {
      auto lock = Lock();
      if (!lock) return false;
      levels = Load();
      levels[id] = values;
      if (!Save(levels)) return false;
    }
    // Called once the lock object is gone, so a callback may itself read the mixer. It also
    // updates seen_, which is why the watcher finds no difference when it later meets this same
    // write.
    Changed(levels);
    return true;
  }

  // Ends the watcher thread (at unload, before the process tears down).
  void Stop() {
    std::lock_guard run(runLock_);
    StopWatching();
  }

  void Watch(std::function<void(DWORD)> changed) override {
    std::lock_guard lk(watchLock_);
    changed_ = std::move(changed);
  }

  // The file is polled by a thread of its own only while somebody listens.
  void SetWatching(bool on) override {
    std::lock_guard run(runLock_);
    // A second request to start finds the thread joinable and does nothing.
    if (on && !watcher_.joinable()) {
      // What is there now is taken before the call returns: a change made
      // right after it is a change even if the thread starts late.
      {
        auto lock = Lock();
        std::lock_guard lk(watchLock_);
        seen_ = Load();
      }
      // StopWatching leaves the flag set; unless it is cleared before the thread starts, a
      // restarted watcher would end at once.
      stop_ = false;
      watcher_ = std::thread([this] { WatchFile(); });
    } else if (!on) {
      StopWatching();
    }
  }

 private:
  std::string Folder() const { return vantor::BoardFolder(); }

  // Returns null when there is no board folder, the lock file cannot be opened or the lock is not
  // held. The caller owns the result and keeps it in scope for as long as it needs the levels
  // file.
  std::unique_ptr<vantor::registry::ExclusiveFileLock> Lock() const {
    const std::string folder = Folder();
    if (folder.empty()) return nullptr;
    // The lock file itself: never through a link, never a FIFO or device;
    // one that cannot be used is said.
    const std::string path = folder + "/" + kLockFile;
    std::string why;
    const int fd = vantor::win::OpenLockFile(path, 0600, &why);
    vantor::win::SayMachineProblem("mixer lock", fd >= 0 ? std::string() :
                                   "vantor board: the audio mixer's lock file " + path + " cannot be used (" + why +
                                       "); the mixer's levels cannot be read or changed");
    auto lock = std::make_unique<vantor::registry::ExclusiveFileLock>(fd);
    return lock->Held() ? std::move(lock) : nullptr;
  }

  // The file as stored; a missing, damaged or foreign line keeps its default.
  Levels Load() const {
    // Starting from the defaults means the result has an entry for each control with its proper
    // value count, whatever the file holds.
    Levels levels = defaults_;
    // Bounded, and a FIFO or device in its place is no file: never waited
    // on, and said.
    const std::string path = Folder() + "/" + kLevelsFile;
    std::string text, why;
    const bool read = vantor::win::ReadWholeFile(path, text, vantor::win::kWholeFileLimit, &why);
    // A missing file is no problem to report: it just means that the defaults apply. The last
    // error is looked at right after the read, before another call can replace it.
    const bool missing = !read && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
    vantor::win::SayMachineProblem("mixer levels", read || missing ? std::string() :
                                   "vantor board: the audio mixer's levels file " + path + " cannot be read (" + why +
                                       "); its controls keep their defaults");
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      DWORD id = 0;
      if (!(words >> id)) continue;
      auto it = levels.find(id);
      if (it == levels.end()) continue;
      std::vector<LONG> v;
      long long x = 0;
      while (v.size() < it->second.size() && words >> x) v.push_back(static_cast<LONG>(x));
      // For a two-channel control, "5 100 200" is taken, "5 100" is too short and keeps the
      // default, and in "5 100 200 300" the last number is not read.
      if (v.size() == it->second.size()) it->second = v;
    }
    return levels;
  }

  bool Save(const Levels& levels) const {
    std::ostringstream out;
    for (const auto& [id, v] : levels) {
      out << id;
      for (LONG x : v) out << ' ' << x;
      out << '\n';
    }
    return vantor::win::WriteFileAtomically(Folder() + "/" + kLevelsFile, out.str());
  }

  // Tells the watcher of every control whose value differs from what this
  // process saw last.
  void Changed(const Levels& now) {
    // The ids and the callback are copied under watchLock_ and the calls made after its release,
    // so a callback that writes a level and comes back here does not deadlock.
    std::vector<DWORD> ids;
    std::function<void(DWORD)> changed;
    {
      std::lock_guard lk(watchLock_);
      for (const auto& [id, v] : now) {
        auto it = seen_.find(id);
        if (it == seen_.end() || it->second != v) ids.push_back(id);
      }
      seen_ = now;
      changed = changed_;
    }
    if (changed)
      for (DWORD id : ids) changed(id);
  }

  // Another program's change shows as a new file: polled, so that a test
  // that moves VANTOR_ROOT is followed too.
  void WatchFile() {
    // Empty at first, so the first pass loads the file even if it has not changed since; a write
    // made before the thread got going is thus compared with seen_ and told.
    std::string lastKey;
    std::unique_lock lk(stopLock_);
    while (!stop_) {
      // Wakes after 40 ms or as soon as stop_ is set. The lock is given up during the file work
      // below, so a stop request can be posted meanwhile.
      stopWake_.wait_for(lk, std::chrono::milliseconds(40), [this] { return stop_.load(); });
      if (stop_) break;
      lk.unlock();
      struct stat st {};
      const std::string path = Folder() + "/" + kLevelsFile;
      // The path is part of the key, so a move to another folder counts as a change even where
      // neither folder has the file.
      std::string key = path;
      if (::stat(path.c_str(), &st) == 0)
        key += ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + ":" +
               std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
      if (key != lastKey) {
        lastKey = key;
        Levels levels;
        if (auto lock = Lock()) levels = Load();
        // Load never returns an empty map, so empty here means that the lock was not had and there
        // is nothing to compare.
        if (!levels.empty()) Changed(levels);
      }
      lk.lock();
    }
  }

  // Setting the flag under stopLock_ keeps the watcher from missing the wake-up between its check
  // and its sleep. The join waits for a callback in progress, so a callback on the watcher thread
  // must not stop the watching.
  void StopWatching() {
    {
      std::lock_guard lk(stopLock_);
      stop_ = true;
    }
    stopWake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
  }

  MIXERCAPSA caps_{};
  // Must stay declared before defaults_, which the constructor computes from it; members are
  // initialised in declaration order.
  std::vector<MixerLineSpec> lines_;
  Levels defaults_;
  std::mutex watchLock_;
  std::function<void(DWORD)> changed_;
  // What this process last saw, guarded by watchLock_ like changed_.
  Levels seen_;
  std::thread watcher_;
  std::mutex runLock_;  // starting and stopping the watcher
  std::mutex stopLock_;
  std::condition_variable stopWake_;
  std::atomic<bool> stop_{false};
};

// Loading the library puts the board's mixer on the machine's device list,
// unless the machine has no board.
struct Registration {
  std::shared_ptr<BoardMixer> device;
  Registration() {
    const char* board = std::getenv("VANTOR_BOARD");
    if (board && std::strcmp(board, "none") == 0) return;
    device = std::make_shared<BoardMixer>();
    vantor::mm::RegisterMixerDevice(device);
    // The board's audio output and input, adjusted by this mixer.
    vantor::mm::RegisterWaveDevice(vantor::mm::WaveDirection::Out,
                                   {"Vantor Audio Output", 0x00000FFF, 2, WAVECAPS_VOLUME | WAVECAPS_LRVOLUME, device});
    vantor::mm::RegisterWaveDevice(vantor::mm::WaveDirection::In, {"Vantor Audio Input", 0x00000FFF, 2, 0, device});
  }
  // The device was also handed to the registries as a shared pointer, so dropping this one need
  // not destroy it; the thread is therefore stopped explicitly.
  ~Registration() {
    if (device) device->Stop();
  }
} g_registration;

}  // namespace

// A separate instance that is not registered; it shares levels with the registered one only
// through the file.
std::shared_ptr<vantor::mm::MixerDevice> MakeBoardMixerDevice() { return std::make_shared<BoardMixer>(); }

}  // namespace vantor::emu
