// A form's timer (Timer1 of a form): a QTimer while the program runs. Tests
// hold the process's form clock, and then no form timer fires by wall-clock
// time: only StepFormClock moves it, so a test sees exactly the ticks it
// gives, however slow the machine. GUI thread only.
#pragma once

#include <QObject>

#include <cstdint>

class QTimer;

class TFormTimer : public QObject {
  Q_OBJECT

 public:
  explicit TFormTimer(QObject* parent = nullptr, int intervalMs = 1000);
  ~TFormTimer() override;

  void setInterval(int ms);
  int interval() const { return interval_; }
  // (Re)starts: the first timeout comes one interval from now.
  void start();
  void stop();
  bool isActive() const { return active_; }

 signals:
  void timeout();

 private:
  friend void StepFormClock(std::uint32_t ms);
  void Fire();

  QTimer* timer_ = nullptr;  // the wall clock's timer; idle while the form clock is held
  int interval_ = 1000;
  bool active_ = false;
  std::uint64_t due_ = 0;  // on the held clock
};

// Holds (true) or releases the form clock of the process. Timers running
// when it changes keep running on the new clock.
void HoldFormClock(bool held);
bool FormClockHeld();
// The held clock, in ms from when it was first held.
std::uint64_t FormClockNow();
// Moves the held clock on by `ms`, firing every active timer whose time
// comes, in time order (a timer overdue by several intervals fires once per
// interval). A handler may stop, start or step timers itself.
void StepFormClock(std::uint32_t ms);
