// The output switcher with its clip-preparing worker: the next picture or
// clip is loaded on a worker thread into the spare timeline (B) while the
// current one (A) plays. The main thread posts one request at a time and
// polls the worker's flags on its tick; the flags are the only thing the two
// threads share while a job runs, published with release and read with
// acquire.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "playout/engine/channel/switcher.h"

class aVantorPrepare : public aVantorSwitcher {
 public:
  enum PrepareKind : std::int32_t { kPicture = 0, kPictureAlpha = 1, kSoundClip = 2, kMovieClip = 3, kAlphaMovieClip = 4 };

  aVantorPrepare();
  ~aVantorPrepare() override;

  // The clip timelines' memory in MB (the setting "AllocateMemory": how far
  // ahead a clip is read): the operator's program's default, and the bounds
  // every program that reads the setting keeps to.
  static constexpr std::int32_t kDefaultMemoryMb = 32, kLeastMemoryMb = 8, kMostMemoryMb = 64;

  // Memory in MB (kept to its bounds) sets the clip timelines' FIFO sizes.
  bool Open(std::int32_t memoryMb);
  void Close();

  void Prepare(const std::string& file, PrepareKind kind);
  bool IsIdle() const { return IsOpen() && busy_.load(std::memory_order_acquire) == 0; }
  bool HasFailed() const { return failed_.load(std::memory_order_acquire) != 0; }
  bool IsPrepared() const { return prepared_.load(std::memory_order_acquire) != 0; }
  std::int32_t PreparedDurationMs() const;
  // The failure's text for the operator: the failing step's (or the size
  // message's) text, then the file and why in words; clears the failed flag.
  std::string ErrorText();
  // A prepared item that plays but not as the operator may expect (a logo
  // without alpha or key, a picture cut to the output); empty when none. Cleared by taking it.
  std::string TakeWarning();

  void Cue(std::int32_t fade);
  void PlayPrepared(std::int32_t fade, std::int32_t volume);
  void LoadDefaultPicture(std::int32_t n, const std::string& file);
  void ShowDefaultPicture(std::int32_t n, std::int32_t fade);
  void LoadLogoPicture(const std::string& file);
  void ShowLogoPicture();

  // Where a picture that cannot be loaded (a default picture, the logo) is
  // reported (caption, text); none: a message box.
  std::function<void(const std::string& caption, const std::string& text)> OnNotice;

  // Why the play server refuses a movie or sound file, in its own words;
  // empty when it takes the file or says nothing.
  static std::string MovieRefusal(const std::string& file);

  // FIFO sizes in units of 1 MiB from the memory setting (1 to 8).
  static std::int32_t MemoryUnits(std::int32_t memoryMb);

  bool IsCued() const { return cued_ != 0; }
  PrepareKind PreparedKind() const { return kind_; }
  std::int32_t PreparedWidth() const { return width_; }
  std::int32_t PreparedHeight() const { return height_; }
  IVntPlayTimeline* TimelineA() const { return timelineA_.Get(); }
  IVntPlayTimeline* TimelineB() const { return timelineB_.Get(); }
  bool HasDefaultPicture(std::int32_t n) const { return (n == 1 || n == 2) && defaults_[n - 1]; }

  // Pure helper: centres a picture of width x height in the output by
  // expanding it with black (negative margins crop a larger one).
  void CenterImage(IVntPlayYCrCbImage* picture, std::int32_t width, std::int32_t height, bool alpha);

 private:
  using ImagePtr = vantor::com::ComPtr<IVntPlayYCrCbImage>;
  bool LoadPicture(ImagePtr& picture, const std::string& file, bool alpha);
  void PrepareThreadProc();
  void RunJob();
  bool SetStep(const char* step, HRESULT result);
  // Why a load of the request's file failed, from the failing object's error
  // info, else from the result and the file system.
  void NoteReason(HRESULT result);
  bool RunPictureJob();
  bool RunClipJob();
  // What the operator should know about a picture that loaded: a logo
  // without alpha, a picture larger than the output; empty when nothing.
  std::string PictureWarning(const std::string& file, int type, std::int32_t width, std::int32_t height,
                             bool alpha) const;

  vantor::com::ComPtr<IVntPlayTimeline> timelineA_, timelineB_;
  ImagePtr preparedPicture_, preparedAlphaPicture_;
  ImagePtr defaults_[2];
  ImagePtr logoPicture_;
  std::uint8_t logoShown_ = 0;
  // Written by the worker before it clears busy; read by the main thread
  // only after it has seen busy clear.
  std::atomic<std::uint8_t> prepared_{0}, busy_{0}, failed_{0};
  // The close has begun; the worker waits for the spare timeline's first reading (which the close may stop).
  std::atomic<bool> closing_{false}, awaitingPrepared_{false};
  std::int32_t width_ = 0, height_ = 0;
  const char* failingStep_ = nullptr;
  HRESULT failingResult_ = S_OK;
  std::string reason_, warning_;
  // The clip cannot play here (its frames do not fit the output, a sound item
  // without sound): "Cannot load" with the reason, not the size message.
  bool misfit_ = false;
  // What the preparation found the prepared clip cannot play past (a frame
  // after its first); none when it plays whole.
  std::optional<ClipProblem> foundProblem_;
  // Why the prepared movie's sound does not play while its picture does; empty when it does.
  std::string soundProblem_;
  // The prepared animated logo has no key: it is played as its sound alone,
  // or, with no sound either, not at all (it only takes its time).
  enum : std::uint8_t { kKeyed = 0, kKeylessSound = 1, kKeylessSilent = 2 };
  std::uint8_t keyless_ = kKeyed;
  double duration_ = 0;
  std::thread worker_;
  std::atomic<DWORD> workerId_{0};
  // The request: written by the main thread before the post.
  std::string file_;
  PrepareKind kind_ = kPicture;
  std::uint8_t project_ = 0;
  std::uint8_t cued_ = 0;
};
