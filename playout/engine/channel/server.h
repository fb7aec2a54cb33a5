// The channel server: the place that wires the channel's stages. The player's
// slots (bookkeeping) become channel commands, and the commands become
// actions of the output switcher and its clip-preparing worker (pictures,
// clips, logo, live inputs) and of the fore channel (the title server). One
// tick runs the channel's state machine: commands, end checks and the
// preparation of the current item.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "playout/engine/channel/player.h"
#include "playout/engine/channel/prepare.h"
#include "playout/engine/peers/shout_client.h"
#include "playout/engine/peers/title_client.h"

enum ChnCommand : std::int32_t {
  ccNone = 0,
  ccTakeInput = 1,
  ccTakeDefault = 2,
  ccPictureCut = 3,
  ccPreparedPicture = 4,
  ccStopSound = 5,
  ccSound = 6,
  ccPreparedSound = 7,
  ccMovie = 8,
  ccPreparedMovie = 9,
  ccClearFore = 10,
  ccLogoOff = 11,
  ccLogoOn = 12,
  ccPreparedLogo = 13,
  ccAnimLogo = 14,
  ccPreparedAnimLogo = 15,
  ccStopTitle = 16,
  ccStartTitle = 17,
};

class ChnCmPlayer : public ChnPlayer {
 public:
  void QueueChannelCommand(std::int32_t code);
  // Queues the command that plays (or resumes) an item; none for items that
  // are not new, ready or paused.
  void MapItemToCommand(const ChnItem& item);

  std::int32_t BackgroundCommand() const { return background_; }
  std::int32_t ClipCommand() const { return clip_; }
  std::int32_t ForeCommand() const { return fore_; }
  std::int32_t TitleCommand() const { return title_; }

 protected:
  std::int32_t background_ = 0, clip_ = 0, fore_ = 0, title_ = 0;
};

class ChnServer : public ChnCmPlayer {
 public:
  // A notice for the operator (caption, text). It is given after the tick's
  // work is done, never from inside it; by default it goes to AppMessageBox.
  using NoticeSink = std::function<void(const std::string& caption, const std::string& text)>;

  // fore: the title server's channel (null: the default PlayService).
  explicit ChnServer(std::unique_ptr<ForeChannel> fore = nullptr);
  ~ChnServer() override;

  bool Start(std::int32_t memory, bool logosDisabled, bool titlesDisabled, bool crossfadeDisabled,
             bool keepDefaultLogo) override;
  void ResetMixer() override;
  void SetInputs(bool input1, std::int32_t input1Type, std::int32_t input1Audio, bool input2, std::int32_t input2Type,
                 std::int32_t input2Audio, std::int32_t auxInput) override;
  // Ends the calls to the other programs (the title server's client says
  // goodbye, the shouts queued go out) within the messager's end wait, and
  // says in the log book what was not sent or not answered: after it nothing
  // calls through the messager, which may then go. The stop begins with it.
  void EndPeerCalls();
  void Stop() override;
  void SetDefaultPicture(std::int32_t n, aStrd path) override;
  void PauseAll(bool pause) override;
  void TakeVideoInput(std::int32_t n) override;
  void TakeDefaultPicture(std::int32_t n) override;
  void SetAux(bool on) override;
  void StopSound() override;
  bool IsMuted(std::int32_t channel) override;
  void SetMute(std::int32_t channel, bool on) override;
  bool IsAudible(std::int32_t channel) override;
  std::int32_t GetVolume(std::int32_t channel) override;
  void SetVolume(std::int32_t channel, std::int32_t volume) override;
  void SetLogoOn(bool on) override;
  void SetLogo(aStrd path) override;
  void ClearTitle() override;
  void Tick() override;
  void Dispatch() override;
  void ShowFirstFrame();

  bool IsSoundPlaying() const;
  bool IsLogoOn() const;
  aVantorPrepare& Output() { return prepare_; }
  ForeChannel* Fore() { return foreChannel_.get(); }
  // The shouts and wait-for-shout questions to the other programs.
  ShoutClient& Shouts() { return shouts_; }
  void SetNoticeSink(NoticeSink sink) { notices_ = std::move(sink); }
  // Queues a notice; given at the end of the tick, or at once outside one.
  // `logged`: the list's pass-over writes it into the log book itself.
  void Notice(const std::string& caption, const std::string& text, bool logged = false);
  // A notice under the "Error" caption.
  void ErrorNotice(const std::string& text);
  // A line of its own in the log book, at the channel's time.
  void LogLine(const std::string& text);
  // How long a tick may wait for the other programs' answers, the title
  // server's and those to wait-for-shout questions (ms); negative: each call
  // waits for its answer, as the messager allows (the default).
  void SetPeerWait(int ms);
  // Waits until every call asked of the other programs so far has ended, or
  // `until`: a clock stepped by hand steps once they have had what the tick
  // asked (as the board's own steps once its writers have delivered), so the
  // ticks may go on without an answer as in real time while no frame comes
  // before a call it was asked on. True when they have ended.
  bool AwaitPeerCalls(PeerCaller::Clock::time_point until);
  // The channel's clock is stepped as fast as the calls it waits for allow
  // (a play-out run unthrottled): a title then lasts its listed length,
  // whatever its server says of its end (a server in another program keeps
  // the wall clock's time, which such a clock does not follow).
  void SetClockStepped(bool on) { clockStepped_ = on; }
  // Why titles are off when it is not the setting ("DisableTitles") that
  // switched them off (their server could not be started): each title is
  // passed over with it.
  void SetTitlesOffReason(std::string why) { titlesOffWhy_ = std::move(why); }
  // Why the channel cannot play its current item: its file failed its check
  // when the list was loaded or failed its preparation ("Cannot load", the
  // file and why), or it is a title that cannot play. A title's life is
  // offered, loading, cued (ready), on air, then ended or passed over; its
  // listed length bounds each state it is held in, and its server can only
  // end it sooner. A title that cannot play (titles off, no server, its
  // server gone, silent or driven by another play-out, or saying it cannot
  // play it, or holding it its listed length once it is due) is passed over
  // when its take is due, and holds its place for its listed length from
  // then: nothing of it airs, and the list's next take comes when the list
  // plans it. Empty while it can play or may yet. `noticed` tells whether a
  // notice has already said it.
  std::string CurrentItemFailure(bool* noticed = nullptr);
  // The channel's time the current item's take became due (TakeDue), while it is a title; none before.
  std::optional<std::int32_t> TitleDue() const { return titleDue_; }
  // A title passed over holds its place until its listed end (HoldPlace).
  void PassOverCurrent() override;
  // Every wait of the channel's for the other programs also ends once the
  // program is asked to end (true once it is).
  void SetEndRequest(std::function<bool()> asked);

 private:
  void RunChannelTick();
  void RunTitleStep();
  void RunBackground(std::int32_t fade);
  void RunFore();
  void RunClip(std::int32_t fade);
  void PrepareCurrent();
  void SayClipFailure(const aVantorSwitcher::ClipFailure& failure);
  // What the board shows for a live input taken, when it is not what the item
  // names (another input, none chosen, a type the board lacks); empty when it is.
  std::string LiveInputOnAir(std::int32_t asked);
  // A live input's setting ("Input1", "Input2": enabled, board input type, audio).
  struct InputSetting {
    bool enabled;
    std::int32_t type, audio;
  };
  // Settings naming a board input type the board does not have, into the log book.
  void SayInputSettings(const std::array<InputSetting, 2>& inputs);
  void FlushNotices();
  // Notes when the current item, a title, became due (titleDue_).
  void NoteTitleDue();
  // Why the current title cannot play, looked at once its take is due
  // (none while it may yet).
  std::string TitleFailure();
  // Why an item that failed its check when the list was loaded cannot play.
  static std::string CheckFailure(const ChnItem& item);

  struct PendingNotice {
    std::string caption, text;
    bool logged;  // the list's pass-over writes it into the log book
  };

  aVantorPrepare prepare_;
  std::unique_ptr<ForeChannel> foreChannel_;
  ShoutClient shouts_;
  NoticeSink notices_;
  std::vector<PendingNotice> pending_;
  // The preparation failure of the item that failed it, for its pass-over.
  const ChnItem* failedItem_ = nullptr;
  std::string failure_;
  // The title offered: when its take became due, and why it cannot play once that is known.
  const ChnItem* dueTitle_ = nullptr;
  std::optional<std::int32_t> titleDue_;
  std::string titleFailure_;
  bool titleLoadFailed_ = false;  // its server said it cannot play it
  bool titleNoticed_ = false;     // a notice said so
  bool clockStepped_ = false;
  std::string titlesOffWhy_;
  bool inTick_ = false;
  bool showing_ = false;
  bool peerCallsEnded_ = false;
  std::function<bool()> endAsked_;  // the program's end request (SetEndRequest)
};

class RynServer {
 public:
  // server: the channel server to own (tests give one that notes its calls);
  // none makes the program's own.
  explicit RynServer(std::unique_ptr<ChnServer> server = nullptr);
  ~RynServer();
  ChnServer* GetServer() { return server_.get(); }

 private:
  std::unique_ptr<ChnServer> server_;
};

// A shout item's text: "gpi" and a digit pulses that GPI output line; any
// other text is shouted to the other programs, through `shouts` (off the
// channel's tick) when given, else at once.
void RouteShoutText(aStrd text, ShoutClient* shouts = nullptr);
