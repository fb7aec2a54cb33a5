// Inside the board driver server's board: the FIFO model, the picture state
// the FIFOs and bank writes leave, the compositor and the recorder. Every
// field here is guarded by BoardServer::Impl::mu, but for the recorder's
// writer side, which has a lock of its own.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "emu/board/board.h"
#include "emu/board/board_server.h"
#include "emu/board/server/line_kernels.h"
#include "platform/win/file.h"
#include "VntBoardSrv.h"
#include "VntFifoProducer.h"

namespace vantor::emu::server {

struct Rect {
  LONG x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// FIFO states as GetState answers them.
constexpr LONG kPaused = 1, kRunning = 2, kHeld = 3;

struct Block {
  LONG frame = 0, field = 0, kind = 0;
  std::size_t offset = 0, bytes = 0;
};

// The audio part of a FIFO: a byte ring in the board's audio format.
struct AudioPart {
  std::vector<std::uint8_t> ring;
  std::size_t head = 0, used = 0;
  std::int64_t headSample = 0;  // FIFO sample number of the ring's first byte
  double volume = 1.0;
  double rampStep = 0.0;        // per sample
  std::int64_t rampLeft = 0;    // samples
  double rampTarget = 1.0;
};

// Pixels as written, never changed afterwards: a write makes new ones, so
// that a frame's picture state can be kept (for the recorder to compose)
// by holding on to them.
using Pixels = std::shared_ptr<const std::vector<std::uint8_t>>;
inline std::size_t SizeOf(const Pixels& p) { return p ? p->size() : 0; }

// One picture a bank holds: its two fields as written (2 bytes a pixel, Cb Y
// Cr Y, for a picture bank; 1 byte a pixel for the alpha bank) and where it
// was placed when the writer said so.
struct Bank {
  std::array<Pixels, 2> field;
  std::optional<Rect> place;
};

// What a title region shows: its last two fields as the board assembled them
// from slide pages (kind 15) or line lists over its memory (kind 16), 2 bytes
// a pixel (Cb Y Cr Y) and an alpha byte a pixel, `width` pixels a line.
struct RegionShow {
  int width = 0;
  std::array<Pixels, 2> yuv, alpha;
};

// Everything one frame of program output is composed from, taken on the
// board's clock: the registers, the banks, the look-up tables and the title
// regions shown, in FIFO order.
struct ComposeInput {
  int width = 0, height = 0;
  std::int64_t shown = 0;  // the board frame
  LONG sources[2] = {}, modes[2] = {};
  LONG mixerAlpha = 0, blender = 0, border = 0, clipper = 0;
  bool borderKeys = false, keyOff = false, black = false;
  std::array<LONG, 3> keyRgb{};
  LONG windows = 0;
  int input = 1;
  Rect scale;
  std::array<Bank, 2> banks;
  Bank alphaBank;
  std::array<std::array<std::uint8_t, 256>, 2> lut{};
  LONG titleBank = 2;
  struct Region {
    Rect rect;
    RegionShow show;
  };
  std::vector<Region> regions;
};

// The program output of `in` into `out` (compositor.cpp).
void Compose(const ComposeInput& in, LivePattern& live, ComposedFrame& out);
// Whether `a` and `b` compose to the same picture whatever their frames: the
// same state throughout, and no live input (which moves every frame) shown
// or keying.
bool SamePicture(const ComposeInput& a, const ComposeInput& b);

struct Fifo {
  int id = 0;
  std::uint8_t* ring = nullptr;
  std::size_t size = 0;
  std::size_t writePos = 0, readPos = 0, used = 0;
  std::deque<Block> blocks;
  int endMarks = 0;  // end-of-frame blocks queued: complete frames
  LONG state = kPaused;
  bool realTime = false;
  LONG startFrame = 0, current = 0;  // current: the next frame it takes
  LONG lastEnd = 0;                  // the frame of the latest end mark queued
  // The writer's side of the frame handshake (VntFifoProducer.h).
  bool attached = false;   // the writer takes part: the unthrottled clock waits for it
  bool producing = false;  // it is working on frames
  bool audioOpen = false;  // audio for the frames being written is still coming
  LONG skipTo = 0;         // nothing comes for frames before this beyond what is queued
  LONG speedNum = 0, speedDen = 0;
  double speedCredit = 0.0;
  Rect window;
  std::optional<AudioPart> audio;
  // Title region.
  std::uint8_t* region = nullptr;
  std::size_t regionSize = 0;
  bool regionShown = false;
  Rect regionRect;
  RegionShow regionShow;

  ~Fifo();
  std::size_t Contiguous() const;
};

struct TimedChange {
  std::int64_t boardFrame = 0;
  std::shared_ptr<Fifo> fifo;
  LONG state = 0;
};

// The files of a recording and every write to them, used by one thread at a
// time (the recorder's writer while it runs). Both files are written under
// their part names (".part") and take their final names only when the
// recording ends normally (Stop): a run that is killed leaves files that say
// they are partial. Every write is checked: a failed one (a full disk, a
// file-size limit) ends the recording with `error` naming the file and the
// reason, and both files stay under their part names, cut back to what was
// whole. The recording also ends before the disk's free space would fall
// below `reserve` bytes: it never fills a disk.
struct RecordFiles {
  vantor::win::FixedNameFile video, audio;
  std::string path;  // of the first segment
  int segment = 1;
  std::string videoPath, audioPath;  // of the segment being written
  int width = 0, height = 0;
  bool ntsc = false;
  LONG rate = 0, channels = 0, bits = 0;
  std::uint32_t audioBytes = 0;     // samples in the WAV, as its header says
  std::uint64_t videoBytes = 0;     // the Y4M up to its last whole frame
  std::uint64_t reserve = 0;
  std::string error;                // why the last recording ended early; empty: it did not
  std::string note;                 // what became of a part name something else took meanwhile
  bool reportOnStderr = false;      // a recording no program watches (VANTOR_BOARD_OUTPUT)
  std::vector<std::uint8_t> audioOut;  // the samples as the WAV holds them, reused
  bool Start(const std::string& path, int width, int height, bool ntsc, LONG rate, LONG channels, LONG bits);
  // A change of the output standard or the audio format closes the segment
  // and goes on in the next ("name-2.y4m" and "name-2.wav", ...), as each
  // file keeps one format.
  void Follow(int width, int height, bool ntsc, LONG rate, LONG channels, LONG bits);
  bool Open(const std::string& file, int width, int height, bool ntsc, LONG rate, LONG channels, LONG bits);
  void Frame(const ComposedFrame& f);
  void Audio(const std::vector<std::int32_t>& samples);  // interleaved, 16-bit scale
  void Stop();  // ends the segment normally: its files take their final names
  bool Open() const { return video.IsOpen() || audio.IsOpen(); }

 private:
  // Closes both files, under their final names when `finished`, else under
  // their part names.
  void Close(bool finished);
  bool RoomFor(std::uint64_t bytes);
  void Fail(const std::string& file, const std::string& reason);
};

// The recorder the board's clock drives. The clock (under the board's lock)
// hands each frame's picture state and samples over; a composer thread makes
// the picture and a writer thread writes it, each through a short queue, so
// that neither composing nor the disk's pace holds the board; the clock waits
// only when they are a few frames behind. The files come out byte for byte
// as if composed and written on the clock; a failure shows in Error() once
// the writer met it, and Stop() writes everything queued before it closes
// the files.
class Recorder {
 public:
  Recorder() = default;
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  bool reportOnStderr = false;  // a recording no program watches (VANTOR_BOARD_OUTPUT)

  bool Start(const std::string& path, int width, int height, bool ntsc, LONG rate, LONG channels, LONG bits);
  // Before each frame: the output's format, for the segments.
  void Follow(int width, int height, bool ntsc, LONG rate, LONG channels, LONG bits);
  // Files are open and no write has failed yet (as far as the writer got).
  bool Recording() const;
  // A frame's picture state and its samples, to be composed and written.
  void Frame(std::shared_ptr<const ComposeInput> picture, std::vector<std::int32_t> samples);
  // Returns once everything queued is written.
  void Flush();
  // Writes what is queued, closes the files and ends the threads.
  void Stop();
  std::string Error() const;
  // What became of a part name that something else took while it recorded
  // (the recording is kept under its final name all the same); empty when
  // nothing did.
  std::string Note() const;

 private:
  struct Job {
    std::shared_ptr<const ComposeInput> picture;  // until composed
    std::shared_ptr<ComposedFrame> frame;         // once composed
    std::vector<std::int32_t> samples;
    bool follow = false;
    int width = 0, height = 0;
    bool ntsc = false;
    LONG rate = 0, channels = 0, bits = 0;
  };
  void Push(Job job);
  void ComposeFrames();  // the composer thread
  void WriteFrames();    // the writer thread

  RecordFiles files_;  // the writer's while it runs
  LivePattern live_;   // the composer's
  // The composer's latest picture and what it was composed from: a frame
  // that shows the same is not composed again.
  std::shared_ptr<const ComposeInput> lastPicture_;
  std::shared_ptr<ComposedFrame> lastFrame_;
  // The clock's view of the format, to see a change before the writer does.
  int width_ = 0, height_ = 0;
  bool ntsc_ = false;
  LONG rate_ = 0, channels_ = 0, bits_ = 0;
  bool started_ = false;

  mutable std::mutex mu_;
  std::condition_variable toCompose_, toWrite_, room_, written_;
  std::size_t queued_ = 0;  // jobs pushed and not yet written
  std::deque<Job> jobs_;      // to be composed
  std::deque<Job> composed_;  // to be written
  // Frames nobody reads any more; every reference to a frame is taken and
  // dropped under mu_, so a count of one there means it is free.
  std::vector<std::shared_ptr<ComposedFrame>> spare_;
  bool stop_ = false, composerDone_ = false;
  bool ended_ = false;  // the writer closed the files (a failure or a change of standard)
  std::string error_;
  std::string note_;
  std::thread composer_, writer_;
};

}  // namespace vantor::emu::server

namespace vantor::emu {

struct BoardServer::Impl {
  mutable std::mutex mu;
  std::condition_variable cv;  // data added, state changed, clock mode changed
  // Room made in the FIFOs (frames taken, a FIFO emptied or stopped): what
  // their writers wait for, apart from `cv`, so that the blocks other writers
  // add do not wake them.
  std::condition_variable room;

  ClockMode mode = ClockMode::RealTime;
  std::int64_t boardFrame = 0;
  bool exiting = false;
  std::thread clock;

  std::vector<std::shared_ptr<server::Fifo>> fifos;
  int fifoIds = 0;
  std::vector<server::TimedChange> timed;

  // Picture state: banks A and B, the alpha bank, the alpha look-up tables of
  // the two fields (identity at power-on), the title bank.
  std::array<server::Bank, 2> banks;
  server::Bank alphaBank;
  std::array<std::array<std::uint8_t, 256>, 2> lut{};
  LONG titleBank = 2;
  std::array<LONG, 4> interconnect{};

  // Audio format of the board and its FIFOs.
  LONG audioRate = 48000, audioChannels = 2, audioBits = 16;

  ComposedFrame last;
  // The picture state of the latest frame recorded, for LastFrame.
  std::shared_ptr<const server::ComposeInput> lastInput;
  server::LivePattern livePattern;  // the live input's bars, drawn once a width
  std::deque<ConsumedBlock> consumed;
  server::Recorder recorder;

  Impl();
  void PowerOnLocked();

  // Clock.
  void EnsureClockLocked();
  void ClockLoop();
  // The FIFOs that run on the coming frame: running now, or due to run by a
  // timed change.
  bool RunsNextLocked(const server::Fifo& f) const;
  // Every running FIFO whose writer produces has what it is due to show on
  // the coming frame (fields and, while its audio is open, samples); else the
  // first that has not, in `waiting`.
  bool ReadyLocked(std::string* waiting = nullptr) const;
  // Every running FIFO without a handshake has its next frame queued.
  bool FedLocked() const;
  std::int64_t FirstSample(std::int64_t frame) const;  // of a frame, in the board's audio rate
  void StepLocked();
  double Rate() const;     // frames per second of the output standard
  bool Ntsc() const;
  std::int64_t FrameAt(double boardTime) const;  // absolute (> 0), relative (< 0) or now (0)

  // FIFOs.
  void SetStateLocked(server::Fifo& f, LONG state);
  void TakeFrameLocked(server::Fifo& f);
  void TakeOneFrameLocked(server::Fifo& f);  // the blocks up to the next end mark
  void ApplyBlockLocked(server::Fifo& f, const server::Block& b);
  void MixAudioLocked(std::vector<std::int32_t>& mix, std::int64_t samples);

  // Pictures (compositor.cpp).
  void WritePlainField(server::Bank& bank, int field, const std::uint8_t* data, std::size_t bytes,
                       std::optional<server::Rect> place);
  void WritePackedField(int bank, int field, const std::uint8_t* data, std::size_t bytes, std::size_t address);
  std::optional<std::vector<std::uint8_t>> DecodeField(FifoDataKind kind, const std::uint8_t* data, std::size_t bytes,
                                                       server::Rect place) const;
  void WriteJpegField(int field, const std::uint8_t* data, std::size_t bytes, server::Rect place);
  void WriteRleAlphaField(int field, const std::uint8_t* data, std::size_t bytes, bool withHeader,
                          server::Rect place);
  void WriteCompactKeyField(int field, const std::uint8_t* data, std::size_t bytes, server::Rect place);
  void WriteRegionField(server::Fifo& f, LONG kind, int field, const std::uint8_t* data, std::size_t bytes,
                        std::size_t address);
  void TakeComposeInputLocked(server::ComposeInput& in) const;  // the picture state now
  void ComposeLocked();  // the frame the latest step showed, into `last`
  int Width() const { return 720; }
  int Height() const;
};

}  // namespace vantor::emu
