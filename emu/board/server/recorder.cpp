// The program output on file: Y4M (4:2:2, interlaced, top field first) with
// the mixed audio as a WAV file beside it, a new pair of files (a segment)
// whenever the output standard or the audio format changes. The WAV header is brought up to
// date after every frame, so that both files can be read while the board
// still runs and after the program ends without closing them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "emu/board/server/server_model.h"

namespace vantor::emu::server {

namespace {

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

}  // namespace

bool Recorder::Start(const std::string& first, int w, int h, bool n, LONG r, LONG ch, LONG b) {
  path = first;
  segment = 1;
  return Open(first, w, h, n, r, ch, b);
}

void Recorder::Follow(int w, int h, bool n, LONG r, LONG ch, LONG b) {
  if (!video || (w == width && h == height && n == ntsc && r == rate && ch == channels && b == bits)) return;
  Stop();
  const std::string next = SegmentPath(path, ++segment);
  if (!Open(next, w, h, n, r, ch, b))
    std::fprintf(stderr, "board output: the output format changed and the next segment %s cannot be written; "
                 "recording ended\n", next.c_str());
}

bool Recorder::Open(const std::string& file, int w, int h, bool n, LONG r, LONG ch, LONG b) {
  video = std::fopen(file.c_str(), "wb");
  if (!video) return false;
  audio = std::fopen(AudioPath(file).c_str(), "wb");
  if (!audio) {
    std::fclose(video);
    video = nullptr;
    return false;
  }
  width = w, height = h, this->ntsc = n, rate = r, channels = ch, bits = b;
  audioBytes = 0;
  std::fprintf(video, "YUV4MPEG2 W%d H%d F%s It A%s C422\n", w, h, n ? "30000:1001" : "25:1",
               n ? "10:11" : "59:54");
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
  std::fwrite(header, 1, sizeof header, audio);
  std::fflush(audio);
  return true;
}

void Recorder::Frame(const ComposedFrame& f) {
  // A change of the output standard ends the recording: a Y4M stream keeps
  // one size.
  if (!video) return;
  if (f.width != width || f.height != height) {
    Stop();
    return;
  }
  std::fputs("FRAME\n", video);
  std::fwrite(f.y.data(), 1, f.y.size(), video);
  std::fwrite(f.cb.data(), 1, f.cb.size(), video);
  std::fwrite(f.cr.data(), 1, f.cr.size(), video);
  std::fflush(video);
}

void Recorder::Audio(const std::vector<std::int32_t>& samples) {
  if (!audio) return;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (std::int32_t s : samples) {
    const std::int32_t v = std::clamp(s, -32768, 32767);
    if (bits == 16) {
      bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    } else {
      bytes.push_back(static_cast<std::uint8_t>((v >> 8) + 128));
    }
  }
  std::fwrite(bytes.data(), 1, bytes.size(), audio);
  audioBytes += static_cast<std::uint32_t>(bytes.size());
  std::uint8_t size[4];
  Put32(size, 36 + audioBytes);
  std::fseek(audio, 4, SEEK_SET);
  std::fwrite(size, 1, 4, audio);
  Put32(size, audioBytes);
  std::fseek(audio, 40, SEEK_SET);
  std::fwrite(size, 1, 4, audio);
  std::fseek(audio, 0, SEEK_END);
  std::fflush(audio);
}

void Recorder::Stop() {
  if (video) std::fclose(video);
  if (audio) std::fclose(audio);
  video = audio = nullptr;
}

}  // namespace vantor::emu::server
