#include "playout/engine/time/ltc_source.h"

#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "playout/engine/board/board_object.h"
#include "playout/engine/time/timecode.h"

namespace {

TLTCServer* g_current = nullptr;

// Days from 1601-01-01 of a civil date, and back: the day count is added to
// the date, so a month's end rolls into the next month.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, SYSTEMTIME& t) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  t.wYear = static_cast<WORD>(y + (m <= 2));
  t.wMonth = static_cast<WORD>(m);
  t.wDay = static_cast<WORD>(d);
  t.wDayOfWeek = static_cast<WORD>(((z - 719468) % 7 + 7 + 4) % 7);  // 1970-01-01 was a Thursday
}

}  // namespace

TLtcConnect::TLtcConnect() {
  ticks_ = [] { return GetTickCount(); };
  local_ = [](SYSTEMTIME& t) { GetLocalTime(&t); };
}

TLtcConnect::~TLtcConnect() {
  Start(-1, 0, 0, 50);
  server_.Reset();
}

void TLtcConnect::SetClock(TickSource ticks, LocalTimeSource local) {
  if (ticks) ticks_ = std::move(ticks);
  if (local) local_ = std::move(local);
}

bool TLtcConnect::Start(std::int32_t device, std::int32_t hourOffset, std::int32_t rate, std::int32_t level) {
  hourOffset_ = hourOffset;
  rate_ = rate;
  stamp_ = 0;
  dayCount_ = 0;
  // A new start forgets the last reading: the first one after it is never
  // taken for a midnight.
  lastTime_ = 0;
  local_(startDate_);
  if (running_) {
    server_->Stop();
    running_ = 0;
  }
  if (!server_) {
    VantorInterface* board = VantorInterface::Current();
    if (!board || !board->IsOpen()) return false;
    if (FAILED(CoCreateInstance(CLSID_VntLTCServer, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IVntLTCSvr, server_.OutVoid())) ||
        !server_)
      return false;
    created_ = 1;
  }
  if (device == -1) return true;
  server_->StartDevice(device);
  running_ = 1;
  SetLevel(level);
  return true;
}

void TLtcConnect::SetLevel(std::int32_t level) {
  if (running_) server_->SetLevel(level);
}

aStrd TLtcConnect::DeviceName(std::int32_t device) {
  if (device == -1) return "No device";
  if (device < 0 || waveInGetDevCapsA(static_cast<UINT_PTR>(device), &caps_, sizeof caps_) != MMSYSERR_NOERROR)
    return "NONAME";
  caps_.szPname[sizeof caps_.szPname - 1] = 0;
  return aStrd(caps_.szPname);
}

void TLtcConnect::GetTime(SYSTEMTIME& time) {
  local_(time);
  if (!running_) return;
  const DWORD now = ticks_();
  if (stamp_ == 0 || now - stamp_ > 1000u) {
    LONG h = 0, m = 0, s = 0, f = 0, stamp = 0;
    server_->GetTime(&h, &m, &s, &f, &stamp);
    if (stamp == 0) return;
    const Timecode value = MakeTimecode(static_cast<unsigned>(h), static_cast<unsigned>(m),
                                        static_cast<unsigned>(s), static_cast<unsigned>(f));
    const std::int32_t t = TimecodeToMs(value, rate_);
    // Only a wrap from late in the day to early counts as midnight: a small
    // step back (a glitch) or a drop-out does not move the day.
    if (stamp_ != 0 && t < lastTime_ && lastTime_ - t > 12 * 3600000) ++dayCount_;
    lastTime_ = t;
    stamp_ = static_cast<DWORD>(stamp);
  }
  std::int64_t ms = static_cast<std::int64_t>(lastTime_) + static_cast<std::int64_t>(now - stamp_);
  time.wMilliseconds = static_cast<WORD>(ms % 1000);
  ms /= 1000;
  time.wSecond = static_cast<WORD>(ms % 60);
  ms /= 60;
  time.wMinute = static_cast<WORD>(ms % 60);
  const std::int64_t hours = ms / 60 + hourOffset_ + 24;
  time.wHour = static_cast<WORD>(hours % 24);
  // The date is the local date at the start of reading plus the days passed:
  // the local clock's own date changes nothing while LTC is read.
  const std::int64_t days = hours / 24 - 1 + dayCount_;
  CivilFromDays(DaysFromCivil(startDate_.wYear, startDate_.wMonth, startDate_.wDay) + days, time);
}

aStrd TLtcConnect::StatusText() {
  if (!server_) return "VntLTCServer not connected";
  BSTR text = nullptr;
  server_->GetStatus(&text);
  status_ = vantor::com::Utf8FromBstr(text);
  SysFreeString(text);
  if (status_.size() > 1000) status_.resize(1000);  // a peer's text is bounded
  return aStrd(status_);
}

TLTCServer::TLTCServer() : connect_(std::make_unique<TLtcConnect>()) { g_current = this; }

TLTCServer::~TLTCServer() {
  connect_.reset();
  if (g_current == this) g_current = nullptr;
}

TLTCServer* TLTCServer::Current() { return g_current; }
