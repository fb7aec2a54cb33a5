// The end-to-end playback tests' fixture: a clip of board frames with a
// 1 kHz tone written by our AVI writer, and readers of the board's recorded
// WAV.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "VntPlayServer/media/vnt_play_movie.h"
#include "avi_test_util.h"
#include "aviwriter/avi_writer.h"
#include "emu/board/tests/board_server_fixture.h"
#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "vantor/testing/files.h"

namespace vnt::timeline::testing {


using vantor::com::ComPtr;

// Ten frames last 0.4 s. WriteClip narrows Luma to a BYTE, and the greatest value is now Luma(9,
// 1) = 40 + 90 + 5 = 135; up to 22 frames would still fit, as Luma(21, 1) is 255.
inline constexpr int kFrames = 10;
inline constexpr int kSamplesPerFrame = 1920;  // 48 kHz at 25 frames/s
inline constexpr std::size_t kFieldBytes = 720 * 288 * 2;
// Six bytes of "FRAME" and its newline, then two bytes a pixel for 4:2:2. The luma plane comes
// first, so a test finds a pixel at 6 + line * 720 + x within the frame.
inline constexpr std::size_t kY4mFrame = 6 + 720 * 576 * 2;

// The lightness of field `field` of movie frame `k`.
inline int Luma(int k, int field) { return 40 + 10 * k + 5 * field; }

class MoviePlaybackTest : public vantor::emu::testing::BoardServerTest {
 protected:
  // Board frames ("VNT1", one uncompressed record a field) and after each
  // its frame's share of a 1 kHz stereo tone.
  std::string WriteClip() {
    const std::string path = File("clip.avi");
    avrix::CAviWriter w;
    const auto mh = avrix::test::MainHeader(720, 576);
    w.Open(path, mh.data(), 56);
    const FOURCC vntu = MAKEFOURCC('v', 'n', 't', 'u');
    const auto vh = avrix::test::VideoHeader(vntu);
    const auto bi = avrix::test::BitmapInfo(vntu, 720, 576);
    w.CreateVideoStream(vh.data(), 64, bi.data(), 40, nullptr, 0);
    const auto ah = avrix::test::AudioHeader();
    const auto wf = avrix::test::WaveFormat();
    w.CreateAudioStream(ah.data(), 56, wf.data(), 18);
    for (int k = 0; k < kFrames; ++k) {
      std::vector<BYTE> frame{'V', 'N', 'T', '1'};
      for (std::uint32_t field = 0; field < 2; ++field) {
        // The field number sits in the top bit of the tag: 0 for field 0, 0x80000000 for field 1.
        const std::uint32_t tag = field << 31, size = kFieldBytes;
        // An offset, not a pointer, because the resize may move the buffer.
        const std::size_t at = frame.size();
        frame.resize(at + 8);
        std::memcpy(frame.data() + at, &tag, 4);
        std::memcpy(frame.data() + at + 4, &size, 4);
        const auto data = Field(720, 288, static_cast<BYTE>(Luma(k, static_cast<int>(field))));
        frame.insert(frame.end(), data.begin(), data.end());
      }
      w.WriteVideo(frame.data(), static_cast<UINT>(frame.size()), avrix::kKeyFrameFlag);
      std::vector<std::int16_t> pcm(2 * kSamplesPerFrame);
      for (int i = 0; i < kSamplesPerFrame; ++i) {
        // Time runs from the start of the clip, not of the frame, so the tone goes on without a
        // jump at frame borders and Crossings counts no extra sign changes.
        const double t = (k * kSamplesPerFrame + i) / 48000.0;
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * t));
      }
      w.WriteAudio(reinterpret_cast<const BYTE*>(pcm.data()), static_cast<UINT>(pcm.size() * 2));
    }
    // The file has to be closed before the path is returned, since OpenClip opens it at once.
    w.Close();
    return path;
  }

  ComPtr<IVntPlayMovie> OpenClip() {
    ComPtr<IVntPlayMovie> movie;
    EXPECT_EQ(vps::CreateVntPlayMovie(nullptr, IID_IVntPlayMovie, movie.OutVoid()), S_OK);
    BSTR name = vantor::com::BstrFromUtf8(WriteClip());
    EXPECT_EQ(movie->OpenFile(name), S_OK);
    SysFreeString(name);
    return movie;
  }

  // The left channel of the WAV recorded beside `video`.
  static std::vector<std::int16_t> RecordedLeft(const std::string& video) {
    // Swaps the four characters of the extension: "out.y4m" is read from "out.wav".
    const auto wav = vantor::testing::ReadBytes(video.substr(0, video.size() - 4) + ".wav");
    // Skips a 44-byte header and takes 4 bytes for each 16-bit stereo pair, the left sample first.
    // A file with no more than the header gives an empty vector.
    std::vector<std::int16_t> left(wav.size() > 44 ? (wav.size() - 44) / 4 : 0);
    for (std::size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], wav.data() + 44 + 4 * i, 2);
    return left;
  }
  // Compares the RMS with 2000; the clip's sine of amplitude 8000 has about 5657. The sum is
  // divided by the full `count` even where the recording ends earlier, so missing samples weigh as
  // silence.
  static bool Loud(const std::vector<std::int16_t>& left, std::size_t from, std::size_t count) {
    double energy = 0;
    for (std::size_t i = from; i < from + count && i < left.size(); ++i) energy += double(left[i]) * left[i];
    return std::sqrt(energy / count) > 2000;
  }
  // Counts sign changes, with zero taken as positive. A 1 kHz tone has two a period, so 19200
  // samples (0.4 s) give about 800, and digital silence gives none.
  static int Crossings(const std::vector<std::int16_t>& left, std::size_t from, std::size_t count) {
    int crossings = 0;
    for (std::size_t i = from + 1; i < from + count && i < left.size(); ++i)
      crossings += (left[i - 1] < 0) != (left[i] < 0);
    return crossings;
  }
};

}  // namespace vnt::timeline::testing
