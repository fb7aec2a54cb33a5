// The channel server's fore channel: titles are played by the title server
// program, driven through the messager with numbered commands; its state is
// read from its endpoint's user data.
#pragma once

#include <cstdint>
#include <string>

#include "framework/strings.h"
#include "playout/engine/peers/messager.h"

class ForeChannel {
 public:
  virtual ~ForeChannel() = default;
  virtual bool Connect() { return false; }
  virtual void Disconnect() {}
  virtual bool IsReady() { return true; }
  virtual void LoadTitle(aStrd /*file*/, bool /*logoOn*/) {}
  virtual void SetText(aStrd /*text*/) {}
  virtual std::int32_t GetDuration() { return 0; }
  virtual void StartTitle() {}
  virtual void PauseTitle() {}
  virtual void StopTitle() {}
  virtual bool CueTitle() { return true; }
  virtual bool IsBusy() { return false; }
  // Why the title being loaded cannot play; empty while nothing says so.
  virtual std::string LoadFailure() { return {}; }

  bool disabled = false;
};

enum TitleServerCommand : std::uint32_t {
  kTitleState = 0,
  kTitleClientGone = 1,
  kTitleLoad = 2,
  kTitleLoadWithLogo = 3,
  kTitleDuration = 4,
  kTitleCue = 5,
  kTitleStart = 6,
  kTitleStop = 8,
  kTitleSetText = 9,
  kTitlePause = 11,
  // Why the loaded title cannot play: the server sends the reason back to the
  // asking messager as the text of a WM_USER + 1 message with this command,
  // and answers 1 once it was taken.
  kTitleWhyFailed = kTitleServerText,
};

// The value the title server keeps in its window's user data.
enum TitleServerState : std::int32_t {
  kTitleIdle = 0,
  kTitleLoading = 1,   // busy after a load command
  kTitleLoaded = 2,
  kTitleStarting = 3,  // busy after the start command
  kTitleRunning = 4,   // the server is asked for the state instead
  kTitleCued = 5,
  kTitleFailed = 6,    // the loaded title cannot play (command 12 tells why)
};

class PlayService : public ForeChannel {
 public:
  PlayService() { disabled = true; }
  ~PlayService() override;

  bool Connect() override;
  bool IsReady() override;
  void LoadTitle(aStrd file, bool logoOn) override;
  void SetText(aStrd text) override;
  std::int32_t GetDuration() override;
  void StartTitle() override;
  void PauseTitle() override;
  void StopTitle() override;
  bool CueTitle() override;
  bool IsBusy() override;
  std::string LoadFailure() override;

  std::int64_t SendCommand(std::uint32_t command, aStrd text);
  std::int32_t ReadState();
  std::int32_t LastState() const { return lastState_; }
  MessagerWindow TitleServer() const { return window_; }

 private:
  MessagerWindow window_ = 0;
  std::int32_t lastState_ = 0;
  bool notFoundReported_ = false;
};
