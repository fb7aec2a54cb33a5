// The program output on file: Y4M (4:2:2, interlaced, top field first) with
// the mixed audio as a WAV file beside it, a new pair of files (a segment)
// whenever the output standard or the audio format changes. The WAV header is brought up to
// date after every frame, so that both files can be read while the board
// still runs, and under their part names after a program that was killed
// (they take their final names when the recording ends normally). The files are
// unbuffered, so a write that fails fails at once, at a known place. The
// writes happen on a writer thread of the recorder's own, behind the clock.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emu/board/server/server_model.h"
#include "platform/win/debug.h"
#include "platform/win/file.h"

namespace vantor::emu::server {

namespace {

// What the recorder leaves free on the disk it records to, in MiB.
constexpr std::uint64_t kDefaultReserveMiB = 256;

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::string AudioPath(const std::string& video) {
  const auto slash = video.rfind('/');
  const auto dot = video.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return video.substr(0, dot) + ".wav";
  return video + ".wav";
}

// Where a file is while it is being recorded.
std::string PartName(const std::string& file) { return file + ".part"; }

// Segment n > 1 of a recording: "name-n.ext".
std::string SegmentPath(const std::string& first, int n) {
  if (n <= 1) return first;
  const auto slash = first.rfind('/');
  const auto dot = first.rfind('.');
  const std::string suffix = "-" + std::to_string(n);
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return first.substr(0, dot) + suffix + first.substr(dot);
  return first + suffix;
}

// VANTOR_BOARD_OUTPUT_RESERVE (MiB) overrides the default reserve.
std::uint64_t ReserveBytes() {
  std::uint64_t mib = kDefaultReserveMiB;
  if (const char* v = std::getenv("VANTOR_BOARD_OUTPUT_RESERVE"); v && *v) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (end != v && *end == '\0' && n < (1ull << 40)) mib = n;
  }
  return mib << 20;
}

// Writes all of the pieces, in one call while the file takes them whole;
// false with errno set when it takes fewer.
bool WriteAll(int fd, iovec* pieces, int count) {
  while (count > 0) {
    const ssize_t n = writev(fd, pieces, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0 || errno == 0) errno = EIO;
      return false;
    }
    auto left = static_cast<std::size_t>(n);
    while (count > 0 && left >= pieces->iov_len) left -= pieces->iov_len, ++pieces, --count;
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
  }
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  iovec piece{const_cast<void*>(data), size};
  return WriteAll(fd, &piece, 1);
}

// Shortening a file needs no room; should it fail all the same, the file is
// left as it is and the error already says what happened.
void CutTo(const vantor::win::FixedNameFile& f, std::uint64_t size) {
  if (f.IsOpen() && ftruncate(f.Fd(), static_cast<off_t>(size)) != 0) errno = 0;
}

}  // namespace

bool RecordFiles::Start(const std::string& first, int w, int h, bool n, LONG r, LONG ch, LONG b) {
  error.clear();
  note.clear();
  path = first;
  segment = 1;
  reserve = ReserveBytes();
  return Open(first, w, h, n, r, ch, b);
}

void RecordFiles::Follow(int w, int h, bool n, LONG r, LONG ch, LONG b) {
  if (!video.IsOpen() || (w == width && h == height && n == ntsc && r == rate && ch == channels && b == bits)) return;
  Stop();
  const std::string next = SegmentPath(path, ++segment);
  if (!Open(next, w, h, n, r, ch, b))
    vantor::win::SayMachineNotice("vantor board: the output format changed and the next segment " + next +
                                  " cannot be written (" + error + "); recording ended");
}

bool RecordFiles::Open(const std::string& file, int w, int h, bool ntsc, LONG r, LONG ch, LONG b) {
  videoPath = file;
  audioPath = AudioPath(file);
  vantor::win::KeepRunningPastFileSizeLimit();  // a file-size limit stops the recording, not the program
  // A folder under a final name is refused now, not when the recording ends.
  for (const std::string& name : {videoPath, audioPath}) {
    struct stat st {};
    if (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      error = "cannot create " + name + ": it is a folder";
      return false;
    }
  }
  // Each a new file of the recording's own under its part name: a link or a
  // FIFO left there is replaced, never followed or waited on; from then on
  // the files are written and named through what was created.
  if (!video.Create(PartName(videoPath))) {
    error = "cannot create " + PartName(videoPath) + ": " + std::strerror(errno);
    return false;
  }
  if (!audio.Create(PartName(audioPath))) {
    error = "cannot create " + PartName(audioPath) + ": " + std::strerror(errno);
    video.Discard();
    return false;
  }
  width = w, height = h, this->ntsc = ntsc, rate = r, channels = ch, bits = b;
  audioBytes = 0;
  videoBytes = 0;
  char head[96];
  const int n = std::snprintf(head, sizeof head, "YUV4MPEG2 W%d H%d F%s It A%s C422\n", w, h,
                              ntsc ? "30000:1001" : "25:1", ntsc ? "10:11" : "59:54");
  if (!WriteAll(video.Fd(), head, static_cast<std::size_t>(n))) {
    Fail(videoPath, std::strerror(errno));
    return false;
  }
  videoBytes = static_cast<std::uint64_t>(n);
  std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(header + 16, 16);
  Put16(header + 20, 1);
  Put16(header + 22, static_cast<std::uint16_t>(ch));
  Put32(header + 24, static_cast<std::uint32_t>(r));
  Put32(header + 28, static_cast<std::uint32_t>(r * ch * b / 8));
  Put16(header + 32, static_cast<std::uint16_t>(ch * b / 8));
  Put16(header + 34, static_cast<std::uint16_t>(b));
  std::memcpy(header + 36, "data", 4);
  Put32(header + 4, 36);
  if (!WriteAll(audio.Fd(), header, sizeof header)) {
    Fail(audioPath, std::strerror(errno));
    return false;
  }
  return true;
}

bool RecordFiles::RoomFor(std::uint64_t bytes) {
  struct statvfs fs {};
  if (fstatvfs(video.IsOpen() ? video.Fd() : audio.Fd(), &fs) != 0) return true;  // nothing known: the writes will tell
  const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (free >= bytes && free - bytes >= reserve) return true;
  Fail(videoPath, reserve == 0 ? std::string("the disk is full (no room for the next frame)")
                                : "the disk would have less than " + std::to_string(reserve >> 20) +
                                      " MiB free (VANTOR_BOARD_OUTPUT_RESERVE); the recording stops before it fills the disk");
  return false;
}

void RecordFiles::Frame(const ComposedFrame& f) {
  // A change of the output standard ends the recording: a Y4M stream keeps
  // one size.
  if (!video.IsOpen()) return;
  if (f.width != width || f.height != height) {
    Stop();
    return;
  }
  const std::uint64_t frameBytes = 6 + f.y.size() + f.cb.size() + f.cr.size();
  if (!RoomFor(frameBytes)) return;
  // One write a frame.
  char mark[] = "FRAME\n";
  iovec pieces[4] = {{mark, 6},
                     {const_cast<std::uint8_t*>(f.y.data()), f.y.size()},
                     {const_cast<std::uint8_t*>(f.cb.data()), f.cb.size()},
                     {const_cast<std::uint8_t*>(f.cr.data()), f.cr.size()}};
  if (!WriteAll(video.Fd(), pieces, 4)) {
    Fail(videoPath, std::strerror(errno));
    return;
  }
  videoBytes += frameBytes;
}

void RecordFiles::Audio(const std::vector<std::int32_t>& samples) {
  if (!audio.IsOpen()) return;
  std::vector<std::uint8_t>& bytes = audioOut;
  bytes.resize(samples.size() * (bits == 16 ? 2 : 1));
  std::uint8_t* out = bytes.data();
  for (std::int32_t s : samples) {
    const std::int32_t v = std::clamp(s, -32768, 32767);
    if (bits == 16) {
      *out++ = static_cast<std::uint8_t>(v & 0xFF);
      *out++ = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    } else {
      *out++ = static_cast<std::uint8_t>((v >> 8) + 128);
    }
  }
  // The header's sizes are 32-bit: a WAV ends before it would overflow them.
  if (bytes.size() > 0xFFFFFFF0u - 36 - audioBytes) {
    Fail(audioPath, "a WAV file cannot hold more than 4 GiB");
    return;
  }
  if (!RoomFor(bytes.size())) return;
  if (!WriteAll(audio.Fd(), bytes.data(), bytes.size())) {
    Fail(audioPath, std::strerror(errno));
    return;
  }
  audioBytes += static_cast<std::uint32_t>(bytes.size());
  std::uint8_t size[4];
  Put32(size, 36 + audioBytes);
  const int fd = audio.Fd();
  bool ok = pwrite(fd, size, 4, 4) == 4;
  Put32(size, audioBytes);
  ok = ok && pwrite(fd, size, 4, 40) == 4;
  if (!ok) Fail(audioPath, std::strerror(errno ? errno : EIO));
}

void RecordFiles::Fail(const std::string& file, const std::string& reason) {
  error = "cannot write " + file + ": " + reason;
  if (reportOnStderr) vantor::win::SayMachineNotice("vantor board: the recording stopped: " + error);
  // Cut both files back to what is whole, so that the WAV header matches the
  // samples written; they stay under their part names.
  CutTo(video, videoBytes);
  CutTo(audio, 44 + audioBytes);
  Close(false);
}

void RecordFiles::Close(bool finished) {
  for (auto [file, name] : {std::pair{&video, &videoPath}, std::pair{&audio, &audioPath}}) {
    if (!file->IsOpen()) continue;
    // A finished file takes its final name; one that stops short stays under
    // its part name, put back there should something else have taken it.
    const std::string to = finished ? *name : PartName(*name);
    const auto how = file->Finish(to);
    if (how == vantor::win::FixedNameFile::Finished::kFailed) {
      if (error.empty()) error = "cannot rename " + PartName(*name) + " to " + to + ": " + std::strerror(errno);
    } else if (how == vantor::win::FixedNameFile::Finished::kNameLost) {
      const std::string said = "the part name " + PartName(*name) +
                               " was no longer the recording's file (something else took it while it recorded); "
                               "what was recorded is kept as " + to;
      note += (note.empty() ? "" : "; ") + said;
      if (reportOnStderr) vantor::win::SayMachineNotice("vantor board: " + said);
    }
  }
}

void RecordFiles::Stop() {
  if (!Open()) return;
  Close(true);  // ended normally: both files take their final names
}

// ---- the recorder: the clock's side, the composer and the writer ------------

namespace {
// Frames queued at most at each stage: the clock runs at most a few frames
// ahead of the writer.
constexpr std::size_t kQueuedFrames = 6;
}  // namespace

bool Recorder::Start(const std::string& first, int w, int h, bool n, LONG r, LONG ch, LONG b) {
  Stop();
  files_.reportOnStderr = reportOnStderr;
  const bool ok = files_.Start(first, w, h, n, r, ch, b);
  std::lock_guard lk(mu_);
  error_ = files_.error;
  note_.clear();
  ended_ = !ok;
  if (!ok) return false;
  width_ = w, height_ = h, ntsc_ = n, rate_ = r, channels_ = ch, bits_ = b;
  started_ = true;
  stop_ = composerDone_ = false;
  composer_ = std::thread([this] { ComposeFrames(); });
  writer_ = std::thread([this] { WriteFrames(); });
  return true;
}

bool Recorder::Recording() const {
  if (!started_) return false;
  std::lock_guard lk(mu_);
  return !ended_;
}

void Recorder::Follow(int w, int h, bool n, LONG r, LONG ch, LONG b) {
  if (!started_ || (w == width_ && h == height_ && n == ntsc_ && r == rate_ && ch == channels_ && b == bits_)) return;
  width_ = w, height_ = h, ntsc_ = n, rate_ = r, channels_ = ch, bits_ = b;
  Job job;
  job.follow = true;
  job.width = w, job.height = h, job.ntsc = n, job.rate = r, job.channels = ch, job.bits = b;
  Push(std::move(job));
}

void Recorder::Frame(std::shared_ptr<const ComposeInput> picture, std::vector<std::int32_t> samples) {
  if (!started_) return;
  Job job;
  job.picture = std::move(picture);
  job.samples = std::move(samples);
  Push(std::move(job));
}

void Recorder::Push(Job job) {
  std::unique_lock lk(mu_);
  if (ended_) return;  // nothing more goes to the files
  room_.wait(lk, [&] { return jobs_.size() < kQueuedFrames; });
  jobs_.push_back(std::move(job));
  ++queued_;
  lk.unlock();
  toCompose_.notify_one();
}

void Recorder::ComposeFrames() {
  std::unique_lock lk(mu_);
  for (;;) {
    toCompose_.wait(lk, [&] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) break;  // stopped, and all composed
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    room_.notify_all();
    if (job.picture && !ended_) {
      if (lastPicture_ && SamePicture(*lastPicture_, *job.picture)) {
        // A still picture: the frame composed last is written again.
        job.frame = lastFrame_;
        job.picture.reset();
      } else {
        if (!spare_.empty()) {
          job.frame = std::move(spare_.back());
          spare_.pop_back();
        }
        lk.unlock();
        if (!job.frame) job.frame = std::make_shared<ComposedFrame>();
        Compose(*job.picture, live_, *job.frame);
        lk.lock();
        // The previous picture's pixels go back while nothing else holds them.
        lastPicture_ = std::move(job.picture);
        if (lastFrame_ && lastFrame_.use_count() == 1) spare_.push_back(std::move(lastFrame_));
        lastFrame_ = job.frame;
      }
    }
    room_.wait(lk, [&] { return composed_.size() < kQueuedFrames; });
    composed_.push_back(std::move(job));
    toWrite_.notify_one();
  }
  lastPicture_.reset();
  lastFrame_.reset();
  composerDone_ = true;
  toWrite_.notify_one();
}

void Recorder::WriteFrames() {
  std::unique_lock lk(mu_);
  for (;;) {
    toWrite_.wait(lk, [&] { return composerDone_ || !composed_.empty(); });
    if (composed_.empty()) return;  // the composer is done, and all written
    Job job = std::move(composed_.front());
    composed_.pop_front();
    const bool ended = ended_;
    lk.unlock();
    room_.notify_all();
    if (!ended) {
      if (job.follow) {
        files_.Follow(job.width, job.height, job.ntsc, job.rate, job.channels, job.bits);
      } else {
        if (job.frame) files_.Frame(*job.frame);
        files_.Audio(job.samples);
      }
    }
    lk.lock();
    if (job.frame && job.frame.use_count() == 1) spare_.push_back(std::move(job.frame));
    job = {};
    if (!files_.Open()) ended_ = true;
    if (!files_.error.empty()) error_ = files_.error;
    note_ = files_.note;
    --queued_;
    written_.notify_all();
  }
}

void Recorder::Flush() {
  std::unique_lock lk(mu_);
  written_.wait(lk, [&] { return queued_ == 0; });
}

void Recorder::Stop() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  toCompose_.notify_all();
  if (composer_.joinable()) composer_.join();
  if (writer_.joinable()) writer_.join();
  files_.Stop();
  std::lock_guard lk(mu_);
  if (!files_.error.empty()) error_ = files_.error;  // a part that could not take its name
  note_ = files_.note;
  jobs_.clear();
  composed_.clear();
  spare_.clear();
  queued_ = 0;
  started_ = false;
  ended_ = true;
}

std::string Recorder::Error() const {
  std::lock_guard lk(mu_);
  return error_;
}

std::string Recorder::Note() const {
  std::lock_guard lk(mu_);
  return note_;
}

}  // namespace vantor::emu::server
