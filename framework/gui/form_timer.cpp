/*
 * Drives form timers from one of two clocks: each timer's own QTimer, or a process-wide counter
 * that moves in given steps. The list of living timers lets a change of clock restart the active
 * ones and lets a step find the earliest due.
 */
#include "framework/gui/form_timer.h"

#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

bool gHeld = false;
std::uint64_t gNow = 0;
std::vector<TFormTimer*>& Timers() {
  static std::vector<TFormTimer*> timers;
  return timers;
}

}  // namespace

TFormTimer::TFormTimer(QObject* parent, int intervalMs) : QObject(parent), interval_(std::max(1, intervalMs)) {
  timer_ = new QTimer(this);
  timer_->setInterval(interval_);
  connect(timer_, &QTimer::timeout, this, [this] { Fire(); });
  Timers().push_back(this);
}

TFormTimer::~TFormTimer() {
  auto& timers = Timers();
  timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void TFormTimer::setInterval(int ms) {
  interval_ = std::max(1, ms);
  timer_->setInterval(interval_);
  if (active_) start();
}

void TFormTimer::start() {
  active_ = true;
  due_ = gNow + static_cast<std::uint64_t>(interval_);
  if (gHeld)
    timer_->stop();
  else
    timer_->start();
}

void TFormTimer::stop() {
  active_ = false;
  timer_->stop();
}

void TFormTimer::Fire() {
  if (active_) emit timeout();
}

void HoldFormClock(bool held) {
  if (gHeld == held) return;
  gHeld = held;
  for (TFormTimer* t : Timers())
    if (t->isActive()) t->start();
}

bool FormClockHeld() { return gHeld; }

std::uint64_t FormClockNow() { return gNow; }

void StepFormClock(std::uint32_t ms) {
  if (!gHeld) return;
  const std::uint64_t until = gNow + ms;
  for (;;) {
    // The earliest due timer; the list is scanned afresh, since a handler may
    // start, stop or delete timers.
    TFormTimer* next = nullptr;
    for (TFormTimer* t : Timers())
      if (t->active_ && t->due_ <= until && (!next || t->due_ < next->due_)) next = t;
    if (!next) break;
    // A handler that stepped the clock itself may have moved gNow past this due time, so the clock
    // is kept from running back.
    gNow = std::max(gNow, next->due_);
    // The next due time is set before firing, since the handler may delete or restart the timer.
    // At interval 100 from 0, a step of 250 fires at 100 and 200 and ends at 250.
    next->due_ += static_cast<std::uint64_t>(next->interval_);
    next->Fire();
  }
  gNow = std::max(gNow, until);
}
