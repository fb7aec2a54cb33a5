// The board's program output: which of the picture channels A and B carries
// the program, which key layer (logo, alpha clip, title) is open, and the
// current clip timeline. Each operation is a fixed sequence of calls on the
// board object, the alpha fades, the mixer and the play server.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/com/com_ptr.h"
#include "playout/engine/channel/play_server_link.h"
#include "playout/engine/output/alpha_fades.h"
#include "playout/engine/output/mixers.h"

class VantorInterface;

class aVantorSwitcher {
 public:
  // Output states: which channel carries the program and which key is open.
  enum : std::int32_t {
    kUnknown = 0,
    kProgramA = 1,
    kProgramB = 2,
    kLogoLoaded = 3,
    kLogoKeyed = 4,
    kAlphaClip = 5,
    kTitleLayer = 6,
    kMixer3 = 7,
  };
  // Content of the current timeline.
  enum : std::int32_t { kNoClip = 0, kMovie = 1, kSound = 2, kAlphaMovie = 3 };
  // Timeline states.
  enum : std::int32_t { kTimelineNone = 0, kTimelinePrepared = 1, kTimelinePaused = 2, kTimelinePlaying = 3 };
  // Background sources.
  enum : std::int32_t { kBackNone = 0, kBackLive = 1, kBackPicture = 2, kBackClip = 3 };
  // "No fade": a cut.
  static constexpr std::int32_t kNoFade = -1;

  aVantorSwitcher();
  virtual ~aVantorSwitcher();
  aVantorSwitcher(const aVantorSwitcher&) = delete;
  aVantorSwitcher& operator=(const aVantorSwitcher&) = delete;

  bool Open();
  void Close();
  bool IsOpen() const { return open_ != 0; }

  void TakeInput(std::int32_t input, std::int32_t fade);
  void SetBackgroundImage(IVntPlayYCrCbImage* picture);
  void ShowPicture(std::int32_t fade);
  void PauseOutput(std::int32_t input);

  void SetLogoImage(IVntPlayYCrCbImage* picture);
  void SwitchLogo(bool on, std::int32_t fade);
  void OpenTitleLayer();
  void CloseForeLayer();

  // What stopped a clip's reading: its file, why, and the time of the clip's
  // playback (as its current time counts) of the first frame it could not
  // send; -1 when tied to no frame.
  struct ClipProblem {
    std::string file, why;
    double at = -1;
  };
  // What stopped the timeline's reading; none when it did not stop on an error.
  static std::optional<ClipProblem> ReadClipProblem(IVntPlayTimeline* timeline);

  // `found`: what its preparation found the clip cannot play past (a frame
  // after its first): the frames before it play, and it is said when it is due
  // on air, as a failure found while the clip plays is.
  void SetCurrentTimeline(IVntPlayTimeline* timeline, std::int32_t content, std::int32_t width, std::int32_t height,
                          std::optional<ClipProblem> found = std::nullopt);
  void TLineSetStatePaused(std::int32_t fade);
  void TLineSetStatePlaying(std::int32_t fade, std::int32_t volume);
  void TLineSetStatePrepared();
  bool IsClipRunning();
  // A clip whose playback stopped on an error (a file cut short, a frame that
  // cannot be decoded) still plays the frames sent before it; the board keeps
  // the last of them from the frame that was not sent on.
  struct ClipFailure {
    std::string file, why;
    bool offAir = false;            // taken off air before the failure came to the output
    std::int64_t outputFrame = -1;  // the board's frame at that moment
    double restSeconds = 0;         // the clip's time left then
    double lateSeconds = 0;         // how long before it was found out (then: the moment above)
  };
  // Once a clip: what stopped it, once the failure has come to the output
  // (or the clip went off air before it did); none otherwise.
  std::optional<ClipFailure> TakeClipFailure();
  static constexpr const char* kServerCaption = "Vantor Server Error";
  // How many clips have stopped on an error while they played.
  int ClipFailures() const { return clipFailures_; }
  // What a play-server object says it does not play (a movie's sound, what
  // stopped a timeline): the file and why; both empty when it says nothing.
  static std::pair<std::string, std::string> PlayProblem(IUnknown* object);

  // Shows a failed play-server result with its step; true for S_OK.
  static bool CheckResult(HRESULT result, const char* step);

  bool IsProgramOnB() const;
  bool IsUnkeyed() const;
  std::int32_t OutputState() const { return outputState_; }
  std::int32_t BackgroundSource() const { return backgroundSource_; }
  std::int32_t ContentKind() const { return contentKind_; }
  std::int32_t TimelineState() const { return timelineState_; }
  std::int32_t OutputWidth() const { return outputWidth_; }
  std::int32_t OutputHeight() const { return outputHeight_; }
  IVntPlayTimeline* CurrentTimeline() const { return current_.Get(); }
  aVantorMixer& Mixer() { return mixer_; }
  VantorAlphaLut& AlphaLut() { return lut_; }

 protected:
  PlayServerLink* Server() const { return server_.get(); }
  void SyncState();
  void MoveBackgroundToA();
  void MoveBackgroundToB();
  void ShowImage(IVntPlayYCrCbImage* picture, int banks);
  // A channel still switched to a live input shows its bank again.
  void UseBank(int banks);

 private:
  static VantorInterface* Board();

  std::uint8_t open_ = 0;
  std::shared_ptr<PlayServerLink> server_;
  vantor::com::ComPtr<IVntBoard> board_;
  VantorAlphaLut lut_;
  aVantorMixer mixer_;
  std::int32_t outputWidth_ = 0, outputHeight_ = 0;
  vantor::com::ComPtr<IVntPlayTimeline> current_;
  vantor::com::ComPtr<IVntPlayTimeline> pictureTimeline_;
  // The key layer's picture (the logo) has a timeline of its own: resetting
  // the one timeline for it would drop a background just sent to the other
  // bank before the board took it.
  vantor::com::ComPtr<IVntPlayTimeline> keyTimeline_;
  std::int32_t contentKind_ = kNoClip;
  std::int32_t timelineState_ = kTimelineNone;
  std::int32_t clipWidth_ = 0, clipHeight_ = 0;
  bool StoppedOnError();
  // The current clip's failure: found in its preparation, or what its reading
  // stopped on; none while it plays on.
  std::optional<ClipProblem> CurrentProblem();
  ClipFailure DescribeFailure(const ClipProblem& problem, bool offAir);
  static double FrameRate();

  std::optional<ClipProblem> foundProblem_;  // the current timeline's, from its preparation
  bool clipFailureSaid_ = false;  // the current timeline's stop on error was taken
  int clipFailures_ = 0;
  std::optional<ClipFailure> offAirFailure_;  // a clip's taken off air, not yet taken
  vantor::com::ComPtr<IVntPlayYCrCbImage> background_;
  vantor::com::ComPtr<IVntPlayYCrCbImage> logo_;
  std::int32_t outputState_ = kUnknown;
  std::int32_t backgroundSource_ = kBackNone;
};
