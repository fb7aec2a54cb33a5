// Time of day from LTC: the program's side of the LTC timecode server. One
// process-wide source; its connection starts and stops the server on a wave-in
// device, asks it for the time at most once a second, carries the time on with
// the millisecond tick count between readings, counts midnights, adds an hour
// offset and gives the result as a system time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "emu/ltc/include/VntLTCServer.h"
#include "framework/strings.h"
#include "platform/com/com_ptr.h"
#include "platform/mm/wavein.h"
#include "platform/win/time.h"

class TLtcConnect {
 public:
  TLtcConnect();
  ~TLtcConnect();
  TLtcConnect(const TLtcConnect&) = delete;
  TLtcConnect& operator=(const TLtcConnect&) = delete;

  bool Start(std::int32_t device, std::int32_t hourOffset, std::int32_t rate, std::int32_t level);
  void SetLevel(std::int32_t level);
  aStrd DeviceName(std::int32_t device);
  void GetTime(SYSTEMTIME& time);
  aStrd StatusText();

  bool Created() const { return created_ != 0; }
  bool Running() const { return running_ != 0; }
  std::int32_t DayCount() const { return dayCount_; }

  // Where the tick count and the local time come from (tests drive both).
  using TickSource = std::function<DWORD()>;
  using LocalTimeSource = std::function<void(SYSTEMTIME&)>;
  void SetClock(TickSource ticks, LocalTimeSource local);

 private:
  std::uint8_t created_ = 0;
  std::uint8_t running_ = 0;
  std::int32_t lastTime_ = 0;
  DWORD stamp_ = 0;
  std::int32_t hourOffset_ = 0;
  std::int32_t dayCount_ = 0;
  std::int32_t rate_ = 25;
  vantor::com::ComPtr<IVntLTCSvr> server_;
  std::string status_;
  WAVEINCAPSA caps_{};
  TickSource ticks_;
  LocalTimeSource local_;
  // The local date when reading started: the day count counts from it.
  SYSTEMTIME startDate_{};
};

class TLTCServer {
 public:
  TLTCServer();
  ~TLTCServer();
  TLTCServer(const TLTCServer&) = delete;
  TLTCServer& operator=(const TLTCServer&) = delete;

  // The program-wide LTC source, or none.
  static TLTCServer* Current();

  bool Start(std::int32_t device, std::int32_t hourOffset, std::int32_t rate, std::int32_t level) {
    return connect_->Start(device, hourOffset, rate, level);
  }
  void SetLevel(std::int32_t level) { connect_->SetLevel(level); }
  aStrd DeviceName(std::int32_t device) { return connect_->DeviceName(device); }
  void GetTime(SYSTEMTIME& time) { connect_->GetTime(time); }
  aStrd StatusText() { return connect_->StatusText(); }
  TLtcConnect& Connection() { return *connect_; }

 private:
  std::unique_ptr<TLtcConnect> connect_;
};
