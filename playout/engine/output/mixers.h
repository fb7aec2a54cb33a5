// The board's audio mixer as the machine's mixer device, and the program's
// routing of two live inputs and the play-out sound on it: which input's
// video goes out and which audio lines are open.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "platform/mm/mixer.h"

class aVantorAudioMixer {
 public:
  enum Line { kMaster = 0, kLineIn = 1, kWaveOut = 2, kCd = 3, kMicrophone = 4, kLines = 5 };

  aVantorAudioMixer();
  virtual ~aVantorAudioMixer();
  aVantorAudioMixer(const aVantorAudioMixer&) = delete;
  aVantorAudioMixer& operator=(const aVantorAudioMixer&) = delete;

  bool Open();
  // Stores what is still to be stored, then closes the device.
  void Close();
  // Returns once every level set so far is on the device.
  void Flush();
  bool IsOpen() const { return open_ != 0; }
  bool Held() const { return hold_ != 0; }

  void SetMute(std::int32_t line, bool on);
  void SetVolume(std::int32_t line, std::int32_t volume);
  bool ReadMute(std::int32_t line);
  std::int32_t ReadVolume(std::int32_t line);
  std::int32_t Volume(std::int32_t line) const;
  // The remembered mute state: -1 until read or set.
  std::int32_t MuteState(std::int32_t line) const;
  std::int32_t Device() const { return device_; }

 protected:
  struct LineRecord {
    std::int32_t muteId = -1, volumeId = -1;
    std::int32_t mute = -1;
    std::int32_t volume = 100;
  };
  bool ReadControls(DWORD lineId, std::int32_t controls, LineRecord& record);
  bool WriteValue(std::int32_t controlId, DWORD value);
  // Writes only when the device holds another value.
  bool WriteChangedValue(std::int32_t controlId, DWORD value);
  bool ReadValue(std::int32_t controlId, DWORD& value);
  // Hands a level to the store thread: the device keeps its levels durably
  // (a file written and synced), too slow for the channel's tick.
  void Store(std::int32_t controlId, DWORD value);
  void StoreLevels();  // the store thread
  void StopStoring();

  std::uint8_t open_ = 0;
  std::uint8_t hold_ = 1;
  std::int32_t device_ = -1;
  HMIXER mixer_ = nullptr;
  std::int32_t destination_ = 0;
  std::array<LineRecord, kLines> lines_{};

  // Levels waiting for the store thread, the latest per control.
  std::mutex storeLock_;
  std::condition_variable storeWake_, stored_;
  std::map<std::int32_t, DWORD> pending_;
  bool storing_ = false, storeStop_ = false;
  std::thread store_;
};

class aVantorMixer : public aVantorAudioMixer {
 public:
  void EnableWrites() { hold_ = 0; }
  void Configure(bool input1Available, std::int32_t input1Type, std::int32_t input1Audio, bool input2Available,
                 std::int32_t input2Type, std::int32_t input2Audio, std::int32_t auxInput);
  void SetVideoActive(std::int32_t input);
  void SetPlayoutAudible(bool on);
  void SetAux(bool on);
  void SetMuteSwitch(std::int32_t channel, bool on);
  bool MuteSwitch(std::int32_t channel) const;
  bool IsAudible(std::int32_t channel) const;
  // By channel: 0 the play-out sound (wave out), 1 and 2 the inputs' audio lines.
  void SetVolume(std::int32_t channel, std::int32_t volume);
  std::int32_t Volume(std::int32_t channel) const;
  using aVantorAudioMixer::MuteState;
  std::int32_t ActiveInput() const { return active_; }
  // The board input type input 1 or 2 selects (0 for others).
  std::int32_t VideoType(std::int32_t input) const {
    return input == 1 || input == 2 ? videoType_[static_cast<std::size_t>(input - 1)] : 0;
  }

 private:
  void UpdateAudio();
  std::int32_t AudioLine(std::int32_t input) const;

  std::array<std::uint8_t, 2> available_{};
  std::array<std::int32_t, 2> videoType_{};
  std::array<std::int32_t, 2> audioSource_{};
  std::int32_t auxInput_ = 0;
  std::int32_t active_ = 0;
  std::array<std::uint8_t, 3> muteSwitch_{};
  std::uint8_t audible_ = 0;
  std::uint8_t aux_ = 0;
};
