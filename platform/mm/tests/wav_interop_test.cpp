// A WAV written by ffmpeg read back through mmio.
#include "platform/mm/mmio.h"
#include "platform/mm/wave.h"
#include "riff_files.h"
#include "vantor/testing/run_program.h"
#include "vantor/testing/temp_root.h"

namespace {

// Has ffmpeg make one second of a stereo 16-bit tone and checks that mmio reads its format and
// sizes correctly. The test descends into the RIFF form, then the format chunk, then the data
// chunk, ascending in between so that the second search starts behind the first chunk. This covers
// a file whose chunk order and extra chunks are not chosen by the test's own builder.
class MmWavInterop : public vantor::testing::TempRootTest {
 protected:
  MmWavInterop() : TempRootTest("vantor-mm") {}
};

TEST_F(MmWavInterop, FormatAndDataOfAnFfmpegWav) {
  const std::string path = File("sine.wav");
  const auto made = vantor::testing::RunProgram(
      "/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=1000:sample_rate=44100:duration=1", "-ac", "2", "-c:a", "pcm_s16le",
                          "-metadata", "title=tone", path});
  ASSERT_EQ(made.exitCode, 0) << "ffmpeg is a required test tool\n" << made.output;

  HMMIO h = mmioOpenA(const_cast<char*>(path.c_str()), nullptr, MMIO_READ | MMIO_ALLOCBUF);
  ASSERT_NE(h, nullptr);
  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
  // A chunk size leaves out its own 8-byte header, so the RIFF size plus 8 is the file length.
  EXPECT_EQ(riff.cksize + 8, static_cast<DWORD>(mmioSeek(h, 0, SEEK_END)));
  // Measuring the length moved the position to the end. Offset 12, behind the 8-byte header and
  // the form type, is where the chunk search must start.
  mmioSeek(h, 12, SEEK_SET);

  MMCKINFO fmt{};
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  ASSERT_EQ(mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  ASSERT_GE(fmt.cksize, 16u);
  WAVEFORMATEX wf{};
  // The format chunk may be longer than 16 bytes; the basic fields fit in these, and the ascend
  // skips the rest.
  ASSERT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(&wf), 16), 16);
  EXPECT_EQ(wf.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wf.nChannels, 2);
  EXPECT_EQ(wf.nSamplesPerSec, 44100u);
  EXPECT_EQ(wf.wBitsPerSample, 16);
  EXPECT_EQ(wf.nBlockAlign, 4);
  EXPECT_EQ(wf.nAvgBytesPerSec, 176400u);
  ASSERT_EQ(mmioAscend(h, &fmt, 0), MMSYSERR_NOERROR);

  MMCKINFO data{};
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  ASSERT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  // One second at 44100 frames of 4 bytes is 176400 bytes.
  EXPECT_EQ(data.cksize, 176400u);
  EXPECT_EQ(data.dwDataOffset + data.cksize, riff.dwDataOffset + riff.cksize);
  mmioClose(h, 0);
}

}  // namespace
