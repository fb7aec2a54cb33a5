// RIFF reading through mmio on files built by hand: navigation, padding and
// the refusal of chunks that claim more than they may.
#include <cstring>

#include "platform/mm/mmio.h"
#include "platform/mm/wave.h"
#include "riff_files.h"
#include "vantor/testing/temp_root.h"

namespace {

// Writes small RIFF files into a temporary folder and reads them back through mmio, both well
// formed and damaged. The usual path is open, descend into the RIFF form, descend into a chunk
// with that form as parent, read, ascend and close. Each descend starts from the current file
// position, so a skipped ascend or a stray seek changes what the next search finds. A chunk with
// an impossible size is expected to be reported as not found, and the last test repeats that bound
// on randomly altered files.
class MmMmio : public vantor::testing::TempRootTest {
 protected:
  MmMmio() : TempRootTest("vantor-mm") {}
  // Writes `bytes` as the file `name` in the test's folder; its path.
  std::string Write(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(vantor::testing::WriteText(File(name), bytes)) << name;
    return File(name);
  }
};

std::string FmtData() {
  WAVEFORMATEX wf{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  // Only the first 16 bytes are stored, which leaves out the trailing cbSize field as a plain PCM
  // format chunk does. The values agree with each other: 2 channels of 16 bits make 4 bytes a
  // frame, and 48000 * 4 = 192000 bytes a second.
  return std::string(reinterpret_cast<const char*>(&wf), 16);
}

TEST_F(MmMmio, FindsChunksInsideListsAndSkipsOddPadding) {
  // The 3-byte and 1-byte chunks each get a pad byte. The junk chunk therefore takes 8 + 3 + 1 =
  // 12 bytes from offset 12, and LIST starts at 24.
  const std::string body = "WAVE" + Chunk("junk", "abc") + Chunk("LIST", "INFO" + Chunk("ISFT", "x")) +
                           Chunk("fmt ", FmtData()) + Chunk("data", std::string(400, '\x11'));
  std::string path = Write("a.wav", Chunk("RIFF", body));
  HMMIO h = mmioOpenA(path.data(), nullptr, MMIO_READ | MMIO_ALLOCBUF | MMIO_DENYWRITE);
  ASSERT_NE(h, nullptr);

  MMCKINFO riff{};
  riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
  ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
  EXPECT_EQ(riff.dwDataOffset, 8u);
  // The data offset of a form counts from its form type at 8, but the position after the descend
  // is behind that type, at 12, where the first inner chunk starts.
  EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), 12);

  MMCKINFO list{};
  list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
  ASSERT_EQ(mmioDescend(h, &list, &riff, MMIO_FINDLIST), MMSYSERR_NOERROR);
  MMCKINFO sub{};
  sub.ckid = mmioFOURCC('I', 'S', 'F', 'T');
  ASSERT_EQ(mmioDescend(h, &sub, &list, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  EXPECT_EQ(sub.cksize, 1u);
  // Ascending must skip the pad byte too: the data is at 44 and one byte long, so the position
  // becomes 46, which is also the end of the list.
  ASSERT_EQ(mmioAscend(h, &sub, 0), MMSYSERR_NOERROR);
  sub.ckid = mmioFOURCC('f', 'm', 't', ' ');
  // The format chunk begins at exactly 46, so only the bound taken from the parent list keeps this
  // search from finding it.
  EXPECT_EQ(mmioDescend(h, &sub, &list, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND) << "search stays in the list";
  // Returns to the end of the list wherever the failed search left the position, so that the next
  // search begins at the format chunk.
  ASSERT_EQ(mmioAscend(h, &list, 0), MMSYSERR_NOERROR);

  MMCKINFO fmt{};
  fmt.ckid = mmioFOURCC('f', 'm', 't', ' ');
  ASSERT_EQ(mmioDescend(h, &fmt, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  PCMWAVEFORMAT pcm{};
  ASSERT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(&pcm), sizeof pcm), 16);
  EXPECT_EQ(pcm.wf.nSamplesPerSec, 48000u);
  EXPECT_EQ(pcm.wBitsPerSample, 16);
  mmioAscend(h, &fmt, 0);

  MMCKINFO data{};
  data.ckid = mmioFOURCC('d', 'a', 't', 'a');
  ASSERT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
  EXPECT_EQ(data.cksize, 400u);
  char buf[1000];
  // The data chunk is the last one, so asking for 1000 bytes yields its 400, and the next read
  // gives 0 rather than an error.
  EXPECT_EQ(mmioRead(h, buf, sizeof buf), 400) << "reading stops at the end of the file";
  EXPECT_EQ(mmioRead(h, buf, sizeof buf), 0);
  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(mmioClose(h, 0), MMSYSERR_INVALHANDLE);
}

TEST_F(MmMmio, RefusesChunksThatOverrunTheirParentOrTheFile) {
  // riffFound tells where the refusal is expected: at the RIFF chunk itself, or only at the data
  // chunk inside a sound RIFF. In the truncated case RIFF claims 136 bytes, but a file cut to 60
  // holds only 52 after the header.
  struct Case {
    const char* what;
    std::string file;
    bool riffFound;
  } cases[] = {
      {"truncated file", Chunk("RIFF", "WAVE" + Chunk("fmt ", FmtData()) + Chunk("data", std::string(100, 'x')))
                             .substr(0, 60),
       false},
      {"RIFF claims more than the file", Chunk("RIFF", "WAVE" + Chunk("fmt ", FmtData()), 1000), false},
      {"data claims more than RIFF", Chunk("RIFF", "WAVE" + Chunk("data", std::string(8, 'x'), 0x7FFFFFF0)), true},
      {"RIFF too short for its form", Chunk("RIFF", "WA"), false},
      {"header cut short", std::string("RIFF\x10\0", 6), false},
      {"empty file", std::string(), false},
  };
  for (const auto& c : cases) {
    std::string path = Write("bad.wav", c.file);
    HMMIO h = mmioOpenA(path.data(), nullptr, MMIO_READ);
    // Opening does not look at the contents, so even the empty file gives a handle and the damage
    // shows at the first descend.
    ASSERT_NE(h, nullptr) << c.what;
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    MMRESULT r = mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF);
    if (!c.riffFound) {
      EXPECT_EQ(r, MMIOERR_CHUNKNOTFOUND) << c.what;
    } else {
      ASSERT_EQ(r, MMSYSERR_NOERROR) << c.what;
      MMCKINFO data{};
      data.ckid = mmioFOURCC('d', 'a', 't', 'a');
      EXPECT_EQ(mmioDescend(h, &data, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND) << c.what;
    }
    mmioClose(h, 0);
  }
}

TEST_F(MmMmio, OpenFailuresAndReadOnly) {
  MMIOINFO info{};
  std::string missing = Dir() + "/none.wav";
  EXPECT_EQ(mmioOpenA(missing.data(), &info, MMIO_READ), nullptr);
  EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
  std::string path = Write("x.wav", "RIFF");
  // The file exists by now, so the failure is due to the write flag and not to a missing file.
  EXPECT_EQ(mmioOpenA(path.data(), &info, MMIO_WRITE), nullptr);
  EXPECT_EQ(info.wErrorRet, MMSYSERR_NOTSUPPORTED);
  // Windows-style separators are accepted.
  std::string win = Dir() + "\\x.wav";
  HMMIO h = mmioOpenA(win.data(), &info, MMIO_READ);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);
  EXPECT_EQ(mmioSeek(h, 0, SEEK_END), 4);
  mmioClose(h, 0);
  // The pointer refers to valid memory, but mmioOpenA never returned it as a handle.
  EXPECT_EQ(mmioRead(reinterpret_cast<HMMIO>(&info), nullptr, 0), -1) << "unknown handle";
  // A FIFO is no file: refused at once rather than waited on for a writer.
  std::string fifo = Dir() + "/fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(mmioOpenA(fifo.data(), &info, MMIO_READ), nullptr);
  EXPECT_EQ(info.wErrorRet, MMIOERR_CANNOTOPEN);
}

}  // namespace

#include <random>
#include <vector>

namespace {

// Walks every chunk below `parent`, reading each one whole; returns the chunks seen.
int WalkChunks(HMMIO h, const MMCKINFO& parent, int depth) {
  int seen = 0;
  // The limit ends the loop should the position ever stop advancing. The files walked here are at
  // most 142 bytes long and each chunk needs an 8-byte header, so normal walks stay far below it.
  for (int guard = 0; guard < 1000; ++guard) {
    // With no find flag, the descend takes whichever chunk comes next, and the zeroed ckid is
    // filled in from the file.
    MMCKINFO ck{};
    if (mmioDescend(h, &ck, &parent, 0) != MMSYSERR_NOERROR) break;
    ++seen;
    // The sums are formed in 64 bits because two DWORD values could wrap around and make an
    // overrun look small.
    EXPECT_LE(static_cast<std::int64_t>(ck.dwDataOffset) + ck.cksize,
              static_cast<std::int64_t>(parent.dwDataOffset) + parent.cksize);
    if ((ck.ckid == FOURCC_RIFF || ck.ckid == FOURCC_LIST) && depth < 8) {
      // The descend has already passed the form type, so the nested walk starts at the first inner
      // chunk.
      seen += WalkChunks(h, ck, depth + 1);
    } else {
      // The size comes from a possibly damaged file; the descend's bound against the parent is
      // what keeps this allocation small.
      std::vector<char> data(ck.cksize);
      EXPECT_EQ(mmioRead(h, data.data(), static_cast<LONG>(data.size())), static_cast<LONG>(ck.cksize));
    }
    if (mmioAscend(h, &ck, 0) != MMSYSERR_NOERROR) break;
  }
  return seen;
}

TEST_F(MmMmio, CorruptedFilesAreWalkedWithoutReadingPastAnyChunk) {
  const std::string good = Chunk("RIFF", "WAVE" + Chunk("LIST", "INFO" + Chunk("ISFT", "abc") + Chunk("INAM", "x")) +
                                             Chunk("fmt ", FmtData()) + Chunk("data", std::string(64, 'd')));
  // The fixed seed gives the same damaged files on every run, so a failure can be repeated.
  std::mt19937 rng(12345);
  int walked = 0;
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) bytes[rng() % bytes.size()] = static_cast<char>(rng());
    // The remainder is always below the current size, so every third round really shortens the
    // file, possibly to nothing.
    if (round % 3 == 0) bytes.resize(rng() % bytes.size());
    std::string path = Write("fuzz.wav", bytes);
    HMMIO h = mmioOpenA(path.data(), nullptr, MMIO_READ);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff{};
    if (mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF) == MMSYSERR_NOERROR) {
      EXPECT_LE(static_cast<std::int64_t>(riff.dwDataOffset) + riff.cksize, static_cast<std::int64_t>(bytes.size()));
      walked += WalkChunks(h, riff, 0);
    }
    mmioClose(h, 0);
  }
  // Without this check, a descend that refused every file would pass the whole test.
  EXPECT_GT(walked, 0) << "some files stay readable";
}

}  // namespace
